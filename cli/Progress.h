// The progress line of a long run, on standard error where it is a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

class Progress {
public:
    // Shown only where `width` (the terminal's columns) is given.
    explicit Progress(std::optional<int> width);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Whether the line is drawn at all: standard error is a terminal.
    bool Enabled() const { return width_.has_value(); }
    // One more input done, of `bytes` bytes.
    void Done(std::uint64_t bytes);
    // Redraws the line, once the run has taken a second and at most five
    // times a second, naming `current`, the input being read.
    void Show(const std::string& current);
    // Takes the line away, before a message and at the end.
    void Clear();

private:
    using Clock = std::chrono::steady_clock;
    std::optional<int> width_;
    Clock::time_point start_ = Clock::now();
    Clock::time_point drawn_{};
    std::uint64_t files_ = 0;
    std::uint64_t bytes_ = 0;
    std::size_t shown_ = 0;  // columns on the line now
};
