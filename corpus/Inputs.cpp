#include "Inputs.h"

#include "Arguments.h"
#include "Folders.h"
#include "InputFile.h"
#include "OutputFile.h"
#include "StandardStreams.h"
#include "Texts.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <unordered_map>

namespace fs = std::filesystem;

namespace {

// A name longer than any system takes (Windows: 32767 UTF-16 units) is cut
// off here rather than held whole, however long the line.
constexpr std::size_t MaxNameBytes = std::size_t{128} << 10;

std::string Quoted(const std::string& name)
{
    return "\"" + EscapedText(AbsoluteNameText(PathOf(name))) + "\"";
}

InputItem Skipped(std::string name, std::string_view reason, std::string_view what = "file")
{
    std::string message = "Skipped ";
    message.append(what).append(" ").append(Quoted(name)).append(". ");
    message.append(reason);
    return {InputItem::Kind::Skipped, std::move(name), std::move(message)};
}

// Why a file found in a folder is not read: reading it could wait or never end.
std::string_view NotRegularReason(fs::file_type type)
{
    switch (type) {
    case fs::file_type::fifo:
        return "It is a FIFO, not a regular file";
    case fs::file_type::socket:
        return "It is a socket, not a regular file";
    case fs::file_type::character:
        return "It is a character device, not a regular file";
    case fs::file_type::block:
        return "It is a block device, not a regular file";
    default:
        return "It is not a regular file";
    }
}

struct IdentityHash {
    std::size_t operator()(const FileIdentity& file) const noexcept
    {
        return std::hash<std::uint64_t>{}(file.inode ^ (file.device * 0x9E3779B97F4A7C15u));
    }
};

}  // namespace

// Where links are followed, each folder walked in the run by its identity,
// with the name it was first walked by.
struct InputSource::Walked {
    std::unordered_map<FileIdentity, std::string, IdentityHash> folders;
};

// A folder tree, depth first, the names within each folder in byte order, so
// that two walks over the same tree give the same order.
class InputSource::Walk {
public:
    Walk(std::string root, bool follow, Walked& walked) : follow_(follow), walked_(walked)
    {
        if (std::optional<std::string> again = Again(root))
            notice_ = Skipped(std::move(root), *again, "folder");
        else
            Enter(std::move(root));
    }

    // The next input found; nothing when the walk is over.
    std::optional<InputItem> Next()
    {
        for (;;) {
            if (notice_) {
                InputItem notice = std::move(*notice_);
                notice_.reset();
                return notice;
            }
            if (levels_.empty())
                return std::nullopt;
            Level& level = levels_.back();
            if (level.next == level.entries.size()) {
                levels_.pop_back();
                continue;
            }
            const FolderEntry& entry = level.entries[level.next++];
            // Found may enter a folder, and so move `level`.
            if (std::optional<InputItem> item = Found(Join(level.folder, entry.name), entry.type))
                return item;
        }
    }

private:
    struct Level {
        std::string folder;
        std::vector<FolderEntry> entries;
        std::size_t next = 0;
        std::optional<FileIdentity> identity;  // where links are followed, to find loops
    };

    // With the separator last given in the folder's name, or a slash, so
    // that a tree gives the same names on every system.
    static std::string Join(const std::string& folder, const std::string& name)
    {
#ifdef _WIN32
        const std::size_t last = folder.find_last_of("/\\");
        // C: is the drive's own folder, which C:/ is not.
        if (folder.size() == 2 && folder[1] == ':')
            return folder + name;
#else
        const std::size_t last = folder.find_last_of('/');
#endif
        if (last != std::string::npos && last + 1 == folder.size())
            return folder + name;
        return folder + (last != std::string::npos ? folder[last] : '/') + name;
    }

    // What an entry found in a folder gives: a file to read, a folder to
    // enter (nothing to return yet), or a notice.
    std::optional<InputItem> Found(std::string name, fs::file_type type)
    {
        if (type == fs::file_type::symlink) {
            std::error_code error;
            const fs::file_type target = LinkTarget(PathOf(name), error);
            if (target != fs::file_type::directory)
                // A link to a file is read as the file; one that leads
                // nowhere fails when it is opened, with its reason.
                return target == fs::file_type::regular || error ? std::optional(InputItem{InputItem::Kind::File, std::move(name), {}})
                                                                 : Skipped(std::move(name), NotRegularReason(target));
            if (!follow_)
                return std::nullopt;  // links to folders are not followed without --follow
            type = fs::file_type::directory;
        }
        switch (type) {
        case fs::file_type::directory:
            if (const std::optional<std::string> again = Again(name))
                return Skipped(std::move(name), *again, "folder");
            Enter(std::move(name));
            return std::nullopt;
        case fs::file_type::regular:
        case fs::file_type::not_found:  // gone since it was listed: its tally says so
        case fs::file_type::none:
            return InputItem{InputItem::Kind::File, std::move(name), {}};
        default:
            return Skipped(std::move(name), NotRegularReason(type));
        }
    }

    // Where links are followed: why the folder `name` is not walked, where
    // it is one being walked (a loop) or one walked already by another path,
    // whose files would be counted twice (two links to each next folder
    // would make 2^n walks of the n-th).
    std::optional<std::string> Again(const std::string& name) const
    {
        if (!follow_)
            return std::nullopt;
        const std::optional<FileIdentity> identity = IdentityOf(PathOf(name));
        if (!identity)
            return std::nullopt;
        for (const Level& level : levels_)
            if (level.identity == identity)
                return "It leads back to " + Quoted(level.folder) + ", which is being walked";
        if (const auto first = walked_.folders.find(*identity); first != walked_.folders.end())
            return "It is the same folder as " + Quoted(first->second) + ", which was walked already";
        return std::nullopt;
    }

    void Enter(std::string folder)
    {
        Level level;
        level.folder = std::move(folder);
        const fs::path path = PathOf(level.folder);
        if (follow_ && (level.identity = IdentityOf(path)))
            walked_.folders.emplace(*level.identity, level.folder);
        if (const std::error_code error = ListFolder(path, level.entries)) {
            // Reported where the folder stands in the walk; what was listed
            // of it is still read.
            notice_ = InputItem{InputItem::Kind::Failed, level.folder,
                                ErrorText("read", "folder " + Quoted(level.folder), ReasonText(error))};
        }
        std::sort(level.entries.begin(), level.entries.end(),
                  [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
        levels_.push_back(std::move(level));
    }

    bool follow_;
    Walked& walked_;
    std::vector<Level> levels_;
    std::optional<InputItem> notice_;  // to give before going on
};

// The names of a list, read as they are needed.
class InputSource::List {
public:
    List(const std::string& name, char separator, bool standardInputClosed) : name_(name), separator_(separator)
    {
        what_ = name == "-" ? std::string(StandardInputName) : "list " + Quoted(name);
        if (name == "-" && standardInputClosed) {
            failure_ = ErrorText("read", what_, "It is closed");
            return;
        }
        try {
            file_ = name == "-" ? std::make_unique<InputFile>(StandardInput(), StandardInputName, nullptr)
                                : std::make_unique<InputFile>(PathOf(name), nullptr, InputFile::Sharing::Readers);
        } catch (const std::exception& error) {
            failure_ = error.what();
        }
    }

    std::optional<InputItem> Next()
    {
        while (file_) {
            const auto from = buffer_.begin() + static_cast<std::ptrdiff_t>(start_);
            const std::size_t end = static_cast<std::size_t>(std::find(from, buffer_.end(), separator_) - buffer_.begin());
            if (end < buffer_.size() || (atEnd_ && start_ < buffer_.size())) {
                std::string name = buffer_.substr(start_, end - start_);
                start_ = std::min(end + 1, buffer_.size());
                return Listed(std::move(name));
            }
            if (atEnd_)
                file_.reset();
            else
                Fill();
        }
        if (!failure_)
            return std::nullopt;
        InputItem failed{InputItem::Kind::Failed, name_, std::move(*failure_)};
        failure_.reset();
        return failed;
    }

private:
    InputItem Listed(std::string name)
    {
        ++record_;
        // Found whole in the buffer, a name may still be longer than a cut one.
        const bool cut = cut_ || name.size() > MaxNameBytes;
        cut_ = false;
        std::string reason;
        if (cut)
            reason = "The name is too long";
        else if (name.empty())
            reason = "The name is empty";
        else if (name.find('\0') != std::string::npos)
            // The system would take the name up to its NUL, another file's.
            reason = "The name \"" + EscapedText(name) + "\" holds a NUL byte";
        else if (name == "-")
            // In a list a name is a file's, never standard input.
            return {InputItem::Kind::File, "./-", {}};
        else
            return {InputItem::Kind::File, std::move(name), {}};
        const std::string where = (separator_ == '\n' ? "line " : "name ") + std::to_string(record_) + " of " + what_;
        return {InputItem::Kind::Failed, std::move(name), ErrorText("read", where, reason)};
    }

    // Reads more of the list; a name too long to hold is cut short.
    void Fill()
    {
        buffer_.erase(0, start_);
        start_ = 0;
        if (buffer_.size() > MaxNameBytes) {
            buffer_.resize(MaxNameBytes);
            cut_ = true;
            skipping_ = true;
        }
        const std::size_t held = buffer_.size();
        buffer_.resize(held + ReadSize);
        std::optional<std::size_t> got;
        try {
            got = file_->Read(reinterpret_cast<unsigned char*>(buffer_.data() + held), ReadSize);
        } catch (const std::exception& error) {
            failure_ = error.what();
        }
        buffer_.resize(held + got.value_or(0));
        if (!got || *got == 0)
            atEnd_ = true;
        if (skipping_) {
            // The rest of a name too long is dropped up to its separator.
            const std::size_t separator = buffer_.find(separator_, held);
            buffer_.erase(held, separator == std::string::npos ? std::string::npos : separator - held);
            skipping_ = separator == std::string::npos && !atEnd_;
        }
    }

    static constexpr std::size_t ReadSize = 64 << 10;

    std::string name_;
    std::string what_;  // the list as errors name it
    char separator_;
    std::unique_ptr<InputFile> file_;
    std::string buffer_;     // read, from the next name on
    std::size_t start_ = 0;  // where the next name starts in the buffer
    std::size_t record_ = 0;
    bool atEnd_ = false;
    bool cut_ = false;       // the name being read is too long
    bool skipping_ = false;  // dropping the rest of a name too long
    std::optional<std::string> failure_;
};

InputSource::InputSource(std::vector<std::string> names, const InputOptions& options)
    : names_(std::move(names)), options_(options), walked_(std::make_unique<Walked>())
{
}

InputSource::~InputSource() = default;

std::optional<InputItem> InputSource::Next()
{
    for (;;) {
        if (walk_) {
            if (std::optional<InputItem> item = walk_->Next())
                return item;
            walk_.reset();
        }
        std::optional<InputItem> item;
        if (next_ < names_.size()) {
            item = InputItem{InputItem::Kind::File, std::move(names_[next_++]), {}};
        } else if (options_.list) {
            if (!list_)
                list_ = std::make_unique<List>(*options_.list, options_.separator, options_.standardInputClosed);
            if (!(item = list_->Next())) {
                options_.list.reset();
                list_.reset();
            }
        }
        if (!item)
            return std::nullopt;
        // With -r a folder given is walked, also through a symbolic link given by name.
        std::error_code error;
        if (item->kind == InputItem::Kind::File && options_.recursive && item->name != "-" &&
            fs::is_directory(PathOf(item->name), error)) {
            walk_ = std::make_unique<Walk>(std::move(item->name), options_.follow, *walked_);
            continue;
        }
        return item;
    }
}
