// TaskStore: task files, run state and the locks (see TaskStore.h and
// TASKFILE.md).
#include "TaskStore.h"

#include "PrivateFiles.h"
#include "PrivateFolder.h"
#include "ProgramConstants.h"
#include "SchedulerRun.h"
#include "Utf8.h"

#include <QStandardPaths>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace taskstore {

namespace {

// Every task file must begin with this exact line, followed by a newline.
constexpr char kFormatLine[] = "Format=1";
// The state and run-lock files sit in the state folder, each named after its task with one of
// these extensions.
constexpr char kStateExtension[] = ".state";
constexpr char kRunLockExtension[] = ".run";
// The lock name begins with a dot, so List skips it along with temporary files.
constexpr char kLockName[] = ".lock";
// A task file is a few lines; anything far larger is not one of ours.
constexpr size_t kMaxFileBytes = 1 << 20;
// Room for the extensions and the temporary file's tail within the 255
// bytes of a file name.
constexpr size_t kMaxNameBytes = 200;

// Marked noreturn so parsers can call it where a throw would stand; Find catches the
// TaskStoreError it throws and records it as the task's damage.
[[noreturn]] void Damaged(const std::string& why) {
    throw TaskStoreError(why);
}

// Values stand on one line: a backslash, CR and LF are written \\, \r, \n.
std::string Escape(const std::string& value) {
    // Example: a value made of a backslash and an LF is written as the four characters \\\n, and
    // Unescape turns them back into the two.
    std::string out;
    for (char c : value) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

std::string Unescape(const std::string& value, const std::string& key) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\') {
            out += value[i];
            continue;
        }
        // A backslash at the very end of the value sees '\0' here and so counts as escaping
        // nothing.
        const char next = i + 1 < value.size() ? value[i + 1] : '\0';
        if (next == '\\')
            out += '\\';
        else if (next == 'n')
            out += '\n';
        else if (next == 'r')
            out += '\r';
        else
            Damaged("the value of " + key + " holds a backslash that escapes nothing");
        ++i;
    }
    return out;
}

std::string Join(const std::string& folder, const std::string& name) {
    return folder + "/" + name;
}

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Gives e.g. "cannot remove <path>: " followed by strerror's text for the error number.
std::string Reason(const std::string& what, const std::string& path, int error) {
    return what + " " + path + ": " + std::strerror(error);
}

// The folder of this program inside an XDG base folder.
std::string ProgramFolderIn(const std::string& base) {
    return base + "/" + QString::fromUtf16(quillon::kMaker).toStdString() + "/" +
           QString::fromUtf16(quillon::kProductTitle).toStdString() + "/Tasks";
}

} // namespace

std::string CheckTaskName(const std::string& name) {
    // The checks run in order and the first failure is returned; an empty result means the name is
    // acceptable.
    if (name.empty()) return "the task name is empty";
    if (name.size() > kMaxNameBytes)
        return "the task name is longer than " + std::to_string(kMaxNameBytes) + " bytes";
    if (name.front() == '-') return "the task name begins with \"-\"";
    // ".." could leave the folder; a leading dot would hide the file.
    if (name.find("..") != std::string::npos) return "the task name holds \"..\"";
    if (name.front() == '.') return "the task name begins with \".\"";
    for (size_t i = 0; i < name.size();) {
        // decodeUtf8 advances i past the whole character, which is why the loop has no increment
        // of its own.
        const char32_t code = base::decodeUtf8(name, i);
        if (code == base::kNotUtf8) return "the task name is not UTF-8 text";
        if (code == '/') return "the task name holds \"/\"";
        // Refuses both the C0 controls and DEL through the C1 range (0x7F to 0x9F).
        if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) return "the task name holds a control character";
    }
    return {};
}

std::string FormatTaskFile(const TaskFields& fields) {
    // The fields are written in a fixed order, each once, and every line ends in a newline, so
    // ParseTaskFile's format, cut-short and count checks all pass on this output.
    std::string text = std::string(kFormatLine) + "\n";
    const auto line = [&text](const char* key, const std::string& value) {
        text += std::string(key) + "=" + Escape(value) + "\n";
    };
    line("Application", fields.Application);
    line("WorkingFolder", fields.WorkingFolder);
    line("Account", fields.Account);
    line("Comment", fields.Comment);
    line("Flags", std::to_string(fields.Flags));
    // Triggers are the only repeated key, one line per trigger, and they keep their order.
    for (const std::string& trigger : fields.Triggers)
        line("Trigger", trigger);
    return text;
}

TaskFields ParseTaskFile(const std::string& text) {
    if (!base::isUtf8(text)) Damaged("the file is not UTF-8 text");
    // rfind at position 0 tests only whether the text starts with the format line and its newline.
    if (text.rfind(std::string(kFormatLine) + "\n", 0) != 0) Damaged("the file does not begin with Format=1");
    if (!text.empty() && text.back() != '\n') Damaged("the last line is cut short");
    TaskFields fields;
    // Each single field must appear exactly once, so a file cut or edited
    // into an incomplete task is not taken for an empty one.
    std::vector<std::string> seen;
    size_t at = std::strlen(kFormatLine) + 1;
    // Because the text is known to end in a newline, find never fails here, and every line is
    // consumed whole.
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        const size_t equals = line.find('=');
        if (equals == std::string::npos) Damaged("a line has no \"=\": " + line);
        const std::string key = line.substr(0, equals);
        const std::string value = Unescape(line.substr(equals + 1), key);
        if (key == "Trigger") {
            fields.Triggers.push_back(value);
            continue;
        }
        // A key met a second time is damage, and so is an unknown key, so a merged or hand-edited
        // file is not partly applied.
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) Damaged(key + " is given twice");
        seen.push_back(key);
        if (key == "Application")
            fields.Application = value;
        else if (key == "WorkingFolder")
            fields.WorkingFolder = value;
        else if (key == "Account")
            fields.Account = value;
        else if (key == "Comment")
            fields.Comment = value;
        else if (key == "Flags") {
            const auto [end, error] =
                std::from_chars(value.data(), value.data() + value.size(), fields.Flags);
            // from_chars must consume the whole value; "12x" or an empty value is refused.
            if (error != std::errc() || end != value.data() + value.size() || value.empty())
                Damaged("Flags is not a number: " + value);
        } else
            Damaged("unknown key " + key);
    }
    // The five single fields are Application, WorkingFolder, Account, Comment and Flags; with no
    // duplicates allowed, a count of 5 means each was present.
    if (seen.size() != 5) Damaged("a field of the task is missing");
    return fields;
}

std::string CheckTaskFields(const TaskFields& fields) {
    // The account must equal the current user's name exactly. An empty command or working folder
    // passes; a non-empty one must begin with "/".
    const std::string user = schedulerrun::CurrentUserName();
    if (fields.Account != user)
        return "the task is to run as \"" + fields.Account + "\", not as the current user \"" + user + "\"";
    if (!fields.Application.empty() && fields.Application.front() != '/')
        return "the task's command file \"" + fields.Application + "\" is not an absolute path";
    if (!fields.WorkingFolder.empty() && fields.WorkingFolder.front() != '/')
        return "the task's working folder \"" + fields.WorkingFolder + "\" is not an absolute path";
    return {};
}

namespace {

// Refuses fields no task of ours may have before they are written.
void CheckBeforeWrite(const std::string& name, const TaskFields& fields) {
    if (const std::string why = CheckTaskFields(fields); !why.empty())
        throw TaskStoreError(name + ": " + why);
}

} // namespace

TaskStore::TaskStore(std::string taskFolder, std::string stateFolder)
    : m_taskFolder(std::move(taskFolder)), m_stateFolder(std::move(stateFolder)) {}

TaskStore TaskStore::ForCurrentUser() {
    const std::string config =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString();
    // Qt 6.4 has no state location: the XDG rule itself.
    std::string state;
    // The variable is used only when it is set and absolute; otherwise the state folder is
    // ~/.local/state. Both folders get the same <maker>/<title>/Tasks tail.
    if (const char* set = std::getenv("XDG_STATE_HOME"); set && *set == '/')
        state = set;
    else
        state =
            QStandardPaths::writableLocation(QStandardPaths::HomeLocation).toStdString() + "/.local/state";
    return TaskStore(ProgramFolderIn(config), ProgramFolderIn(state));
}

std::string TaskStore::TaskPath(const std::string& name) const {
    // Each method that takes a name passes it through here first, so a bad name throws before any
    // file is touched; several callers ignore the returned path.
    if (const std::string why = CheckTaskName(name); !why.empty()) throw TaskStoreError(name + ": " + why);
    return Join(m_taskFolder, name + kTaskExtension);
}

namespace {

// A task read from a folder another user may change could be theirs: such
// a folder is refused before anything in it is read (a missing one holds
// nothing and is made, and checked, by the first write).
void RefuseForeignFolder(const std::string& folder) {
    if (std::string why; !tl::CheckOwnFolderIfThere(folder, why)) throw TaskStoreError(why);
}

} // namespace

std::vector<StoredTask> TaskStore::List() const {
    std::vector<StoredTask> tasks;
    RefuseForeignFolder(m_taskFolder);
    RefuseForeignFolder(m_stateFolder);
    // A task folder that does not exist yet gives an empty list rather than an error.
    DIR* folder = ::opendir(m_taskFolder.c_str());
    if (!folder) {
        if (errno == ENOENT) return tasks;
        throw TaskStoreError(Reason("cannot list", m_taskFolder, errno));
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string file = entry->d_name;
        // Temporary files and the lock begin with a dot.
        if (file.empty() || file.front() == '.' || !EndsWith(file, kTaskExtension)) continue;
        names.push_back(file.substr(0, file.size() - std::strlen(kTaskExtension)));
    }
    ::closedir(folder);
    // Names are sorted by bytes so the order does not depend on readdir.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (const std::string why = CheckTaskName(name); !why.empty()) {
            // A file whose name this program would not accept still appears, with no fields and
            // the reason as its damage.
            tasks.push_back({name, std::nullopt, why}); // (3) listed all the same
            continue;
        }
        // Find returns nothing when the file vanished after readdir; such a name is dropped.
        if (std::optional<StoredTask> task = Find(name)) tasks.push_back(std::move(*task));
    }
    return tasks;
}

std::optional<StoredTask> TaskStore::Find(const std::string& name) const {
    const std::string path = TaskPath(name);
    RefuseForeignFolder(m_taskFolder);
    StoredTask task{name, std::nullopt, {}};
    try {
        // Any file error except a missing file, a parse error, and fields that fail
        // CheckTaskFields all turn into a StoredTask with no Fields and a Damage text, not into an
        // exception.
        task.Fields = ParseTaskFile(privatefiles::ReadWholeFile(path, kMaxFileBytes));
        if (const std::string why = CheckTaskFields(*task.Fields); !why.empty()) {
            task.Fields.reset();
            Damaged(why); // (3)
        }
    } catch (const CFileException& e) {
        if (e.GetError() == ENOENT) return std::nullopt;
        task.Damage = e.what();
    } catch (const TaskStoreError& e) {
        task.Damage = path + ": " + e.what(); // (3)
    }
    return task;
}

bool TaskStore::Create(const std::string& name, const TaskFields& fields) {
    const std::string path = TaskPath(name);
    CheckBeforeWrite(name, fields);
    try {
        privatefiles::MakeFolders(m_taskFolder);
        privatefiles::FolderLock lock(m_taskFolder, kLockName); // (1)
        struct stat info {};
        // The folder lock is held across this check and the write, so two creators cannot both see
        // the name as free. lstat counts even a symbolic link as taken.
        if (::lstat(path.c_str(), &info) == 0) return false;
        privatefiles::WriteFileAtomically(m_taskFolder, name + kTaskExtension, FormatTaskFile(fields)); // (2)
    } catch (const CFileException& e) {
        throw TaskStoreError(e.what());
    }
    return true;
}

void TaskStore::Replace(const std::string& name, const TaskFields& fields) {
    TaskPath(name);
    CheckBeforeWrite(name, fields);
    try {
        privatefiles::MakeFolders(m_taskFolder);
        privatefiles::FolderLock lock(m_taskFolder, kLockName);                                         // (1)
        // Unlike Create, this writes whether or not the task already exists.
        privatefiles::WriteFileAtomically(m_taskFolder, name + kTaskExtension, FormatTaskFile(fields)); // (2)
    } catch (const CFileException& e) {
        throw TaskStoreError(e.what());
    }
}

bool TaskStore::Update(const std::string& name, const std::function<bool(TaskFields&)>& change) {
    const std::string path = TaskPath(name);
    try {
        privatefiles::MakeFolders(m_taskFolder);
        privatefiles::FolderLock lock(m_taskFolder, kLockName); // (1)
        // Reading under the same lock makes read, change and write one step for every writer that
        // takes the lock.
        std::optional<StoredTask> task = Find(name);
        if (!task) return false;
        if (!task->Fields) throw TaskStoreError(task->Damage); // (3)
        // A change that returns false leaves the file untouched and makes Update return false, as
        // a missing task does.
        if (!change(*task->Fields)) return false;
        // The fields are checked after the change, so a change cannot store an account or a
        // relative path that CheckTaskFields refuses.
        CheckBeforeWrite(name, *task->Fields);
        privatefiles::WriteFileAtomically(m_taskFolder, name + kTaskExtension, FormatTaskFile(*task->Fields));
    } catch (const CFileException& e) {
        throw TaskStoreError(e.what());
    }
    return true;
}

bool TaskStore::Remove(const std::string& name) {
    const std::string path = TaskPath(name);
    try {
        privatefiles::MakeFolders(m_taskFolder);
        privatefiles::FolderLock lock(m_taskFolder, kLockName);
        // Removing a missing task returns false instead of throwing.
        if (::unlink(path.c_str()) == 0) return true;
        if (errno == ENOENT) return false;
        throw TaskStoreError(Reason("cannot remove", path, errno));
    } catch (const CFileException& e) {
        throw TaskStoreError(e.what());
    }
}

RunState TaskStore::ReadRunState(const std::string& name) const {
    TaskPath(name);
    const std::string path = Join(m_stateFolder, name + kStateExtension);
    std::string text;
    try {
        text = privatefiles::ReadWholeFile(path, kMaxFileBytes);
    } catch (const CFileException& e) {
        // A task that has never written a state reads as a default RunState.
        if (e.GetError() == ENOENT) return {};
        throw TaskStoreError(e.what());
    }
    RunState state;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // The last line may lack its newline.
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        const size_t equals = line.find('=');
        const std::string key = line.substr(0, equals);
        const std::string value = equals == std::string::npos ? std::string() : line.substr(equals + 1);
        long long number = 0;
        const auto [stop, error] = std::from_chars(value.data(), value.data() + value.size(), number);
        // A line with no "=" has an empty value, so it and a blank line are both reported as not a
        // number. A repeated key keeps its last value.
        if (value.empty() || error != std::errc() || stop != value.data() + value.size())
            throw TaskStoreError(path + ": not a number: " + line);
        if (key == "Start")
            state.Start = number;
        else if (key == "End")
            state.End = number;
        else if (key == "ExitCode")
            state.ExitCode = static_cast<int>(number);
        else if (key == "Pid")
            state.Pid = static_cast<pid_t>(number);
        else
            throw TaskStoreError(path + ": unknown key " + key);
    }
    return state;
}

void TaskStore::WriteRunState(const std::string& name, const RunState& state) {
    TaskPath(name);
    std::string text = "Pid=" + std::to_string(state.Pid) + "\nStart=" + std::to_string(state.Start) +
                       "\nEnd=" + std::to_string(state.End) + "\n";
    // ExitCode is written only when it is set; reading a file without it leaves it unset.
    if (state.ExitCode) text += "ExitCode=" + std::to_string(*state.ExitCode) + "\n";
    try {
        privatefiles::MakeFolders(m_stateFolder);
        // The state file is written without the folder lock; the atomic write means a reader sees
        // either the old whole file or the new one.
        privatefiles::WriteFileAtomically(m_stateFolder, name + kStateExtension, text); // (4)
    } catch (const CFileException& e) {
        throw TaskStoreError(e.what());
    }
}

int TaskStore::TryRunLock(const std::string& name) {
    TaskPath(name);
    try {
        privatefiles::MakeFolders(m_stateFolder);
    } catch (const CFileException& e) {
        throw TaskStoreError(e.what());
    }
    const std::string path = Join(m_stateFolder, name + kRunLockExtension);
    // The lock file is created 0600 and kept. O_CLOEXEC stops programs started by exec from
    // inheriting the descriptor.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) throw TaskStoreError(Reason("cannot open the run lock", path, errno));
    // EINTR retries the attempt. EWOULDBLOCK means another descriptor holds the lock, and -1 is
    // returned. On success the caller owns the returned descriptor and holds the lock until it is
    // closed.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) return -1;
        throw TaskStoreError(Reason("cannot lock", path, error));
    }
    return fd;
}

bool TaskStore::IsRunning(const std::string& name) {
    TaskPath(name);
    const std::string path = Join(m_stateFolder, name + kRunLockExtension);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false; // never run
    // A shared, non-blocking attempt fails with EWOULDBLOCK only while an exclusive lock from
    // TryRunLock is held. Any other failure counts as not running, and a shared lock that succeeds
    // is released by the close.
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

} // namespace taskstore
