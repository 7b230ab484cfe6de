// Keeps the window alive through a long tally: after half a second, a modal
// dialog shows the file's name and the bytes read, with a "Cancel" button.
#pragma once

#include <QElapsedTimer>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

class QProgressDialog;
class QWidget;

class TallyWatch {
public:
    // `size` is the file's length where it is known in advance.
    TallyWatch(QWidget* parent, QString name, std::optional<std::uint64_t> size);
    ~TallyWatch();

    // The tally's progress callback: shows or updates the dialog, lets the
    // window repaint, and answers false once the user has cancelled.
    bool operator()(std::uint64_t bytesRead);

    // How long a tally runs before the dialog appears.
    static constexpr int ShowAfterMs = 500;

private:
    QWidget* parent_;
    QString name_;
    std::optional<std::uint64_t> size_;
    QElapsedTimer started_;
    QElapsedTimer sinceEvents_;
    std::unique_ptr<QProgressDialog> dialog_;
};

// "12.5 MiB read", with the share of `size` where it is known: "12.5 MiB read (25 %)".
QString BytesReadText(std::uint64_t bytesRead, std::optional<std::uint64_t> size);
