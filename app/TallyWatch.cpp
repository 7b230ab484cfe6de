#include "TallyWatch.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressDialog>

#include <algorithm>

namespace {

// Enough for the dialog to follow and the window to repaint; rarer checks
// would leave the dialog sluggish, more frequent ones slow the tally.
constexpr int EventsEveryMs = 50;

// The bar's scale when the size is known; a busy bar otherwise.
constexpr int PerMille = 1000;

}  // namespace

QString BytesReadText(std::uint64_t bytesRead, std::optional<std::uint64_t> size)
{
    QString text = QStringLiteral("%1 MiB read").arg(static_cast<double>(bytesRead) / (1 << 20), 0, 'f', 1);
    if (size && *size > 0)
        text += QStringLiteral(" (%1 %)").arg(static_cast<int>(bytesRead * 100 / *size));
    return text;
}

TallyWatch::TallyWatch(QWidget* parent, QString name, std::optional<std::uint64_t> size)
    : parent_(parent), name_(std::move(name)), size_(size)
{
    started_.start();
}

TallyWatch::~TallyWatch() = default;

bool TallyWatch::operator()(std::uint64_t bytesRead)
{
    if (!dialog_) {
        // Until the dialog is up no events are handled: the window takes no
        // clicks in the middle of a tally.
        if (started_.elapsed() < ShowAfterMs)
            return true;
        dialog_ = std::make_unique<QProgressDialog>(parent_);
        auto* label = new QLabel;
        label->setTextFormat(Qt::PlainText);  // a file name is never markup
        dialog_->setLabel(label);
        dialog_->setWindowTitle(QCoreApplication::applicationName());
        dialog_->setWindowModality(Qt::ApplicationModal);
        dialog_->setCancelButtonText("Cancel");
        dialog_->setAutoClose(false);
        dialog_->setAutoReset(false);
        dialog_->setMinimumDuration(0);
        dialog_->setRange(0, size_ && *size_ > 0 ? PerMille : 0);
        // Esc rejects the dialog where its own shortcut does not reach it.
        QObject::connect(dialog_.get(), &QDialog::rejected, dialog_.get(), &QProgressDialog::cancel);
        dialog_->show();
    } else if (sinceEvents_.isValid() && sinceEvents_.elapsed() < EventsEveryMs) {
        return true;
    }
    dialog_->setLabelText(name_ + "\n" + BytesReadText(bytesRead, size_));
    if (dialog_->maximum() > 0)
        dialog_->setValue(static_cast<int>(std::min<std::uint64_t>(bytesRead * PerMille / *size_, PerMille)));
    QCoreApplication::processEvents();
    sinceEvents_.start();
    return !dialog_->wasCanceled();
}
