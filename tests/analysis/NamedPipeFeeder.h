// A Windows named pipe that a thread fills, for tallies to read from.
#pragma once

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

class PipeFeeder {
public:
    // Feeds `bytes` in pieces of `piece` bytes, waiting until each piece has
    // been read before writing the next, so that every read is short; then
    // closes its end, which the reader sees as ERROR_BROKEN_PIPE.
    PipeFeeder(const std::vector<unsigned char>& bytes, std::size_t piece)
        : PipeFeeder([bytes, piece](HANDLE pipe) {
              for (std::size_t at = 0; at < bytes.size(); at += piece) {
                  const auto size = static_cast<DWORD>(std::min(piece, bytes.size() - at));
                  DWORD written = 0;
                  // On a pipe, FlushFileBuffers returns once the reader has taken everything.
                  if (!WriteFile(pipe, bytes.data() + at, size, &written, nullptr) || written != size ||
                      !FlushFileBuffers(pipe))
                      return;
              }
          })
    {
    }

    // Runs `write` on the server end once a reader has opened the pipe.
    explicit PipeFeeder(std::function<void(HANDLE pipe)> write)
    {
        static std::atomic<int> serial{0};
        name_ = L"\\\\.\\pipe\\orvandel-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                std::to_wstring(++serial);
        pipe_ = CreateNamedPipeW(name_.c_str(), PIPE_ACCESS_OUTBOUND,
                                 PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 65536, 0, 0,
                                 nullptr);
        if (pipe_ == INVALID_HANDLE_VALUE)
            throw std::runtime_error("CreateNamedPipeW");
        writer_ = std::thread([this, write = std::move(write)] {
            if (ConnectNamedPipe(pipe_, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
                connected_ = true;
                write(pipe_);
            }
            CloseHandle(pipe_);
        });
    }

    ~PipeFeeder()
    {
        // A tally that failed before it opened the pipe leaves the writer
        // waiting for a reader: be that reader for a moment.
        if (!connected_) {
            const HANDLE reader = CreateFileW(name_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            if (reader != INVALID_HANDLE_VALUE)
                CloseHandle(reader);
        }
        writer_.join();
    }

    PipeFeeder(const PipeFeeder&) = delete;
    PipeFeeder& operator=(const PipeFeeder&) = delete;

    std::filesystem::path Path() const { return name_; }

private:
    std::wstring name_;
    HANDLE pipe_;
    std::atomic<bool> connected_{false};
    std::thread writer_;
};
