#include "platform/emergency_save.h"

#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

namespace platform {

namespace {

constexpr size_t kMaxPlaces = 8;  // the reasons of more places than these are not said

// A prepared save as the writers read it: never changed once published.
struct Prepared {
  std::unique_ptr<EmergencySave> save;
  uint64_t serial = 0;
  pid_t pid = 0;                   // the process that prepared it (a forked copy writes nothing)
  std::vector<std::string> temps;  // each place's temporary name
};

std::atomic<Prepared*> s_current{nullptr};
// Writers reading a prepared save; one replaced while any reads is let go of later.
std::atomic<int> s_readers{0};
std::atomic<uint64_t> s_nextSerial{1};
std::atomic<uint64_t> s_keptSerial{0};  // the serial of the bytes last written
std::atomic<pid_t> s_writer{0};         // the thread writing now; 0 while none does
// The line of the last keeping, for whoever finds the bytes kept before its writer said it (a
// quit signal may end the process between the keeping and its line), until one says it.
char s_keptLine[sizeof(EmergencyResult::line)];
std::atomic<bool> s_keptLineSaid{true};

struct Retired {
  std::mutex lock;
  std::vector<Prepared*> saves;
};
Retired& RetiredSaves() {
  static Retired* s_retired = new Retired;  // never destroyed: a writer may run at the very end
  return *s_retired;
}

// A line made in a fixed buffer, for a signal handler: what does not fit is cut.
class Line {
 public:
  Line(char* buffer, size_t capacity) : m_buffer(buffer), m_capacity(capacity) { m_buffer[0] = '\0'; }
  Line& operator<<(const char* text) {
    while (*text && m_length + 1 < m_capacity) m_buffer[m_length++] = *text++;
    m_buffer[m_length] = '\0';
    return *this;
  }
  Line& operator<<(const std::string& text) { return *this << text.c_str(); }
  Line& operator<<(uint64_t number) {
    char digits[24];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + number % 10);
      number /= 10;
    } while (number);
    char text[24];
    for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
    text[n] = '\0';
    return *this << static_cast<const char*>(text);
  }
  // Keeps the newline that ends the line, however long the rest was.
  void End() {
    if (m_length + 1 >= m_capacity) m_length = m_capacity - 2;
    m_buffer[m_length++] = '\n';
    m_buffer[m_length] = '\0';
  }

 private:
  char* m_buffer;
  size_t m_capacity;
  size_t m_length = 0;
};

// The system's words for an error, without the locale (strerror is not safe in a handler).
const char* Reason(int error) {
  const char* text = ::strerrordesc_np(error);
  return text ? text : "unknown error";
}

// Why a place did not take the bytes.
struct Refusal {
  int error = 0;
  bool everyNameTaken = false;
};

// What a place that took the bytes tells of the file written, for a line that says only what is
// true: the file itself, and the path its folder has now.
struct Written {
  struct stat file;
  char folderNow[4096];
};

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether `path` leads to the file written.
bool LeadsTo(const char* path, const Written& written) {
  struct stat at;
  return path[0] != '\0' && ::stat(path, &at) == 0 && SameFile(at, written.file);
}

// The path the folder held by `folderFd` has now, as the kernel knows it (empty where /proc is
// not there, or the folder is gone).
void FolderPathNow(int folderFd, char* path, size_t capacity) {
  char link[48];
  Line(link, sizeof(link)) << "/proc/self/fd/" << static_cast<uint64_t>(folderFd);
  const ssize_t n = ::readlink(link, path, capacity - 1);
  path[n > 0 && path[0] == '/' ? n : 0] = '\0';
}

void SayRefusal(Line& line, const EmergencyPlace& place, const Refusal& refusal) {
  line << place.folder << ": ";
  if (refusal.everyNameTaken && !place.names.empty()) {
    const std::string& first = place.names[place.replaceFirst && place.names.size() > 1 ? 1 : 0];
    if (&first == &place.names.back()) {
      line << first << " is taken";
    } else {
      line << "every name from " << first << " to " << place.names.back() << " is taken";
    }
  } else {
    line << Reason(refusal.error);
  }
}

void Sleep10Ms() {
  struct timespec step = {0, 10 * 1000 * 1000};
  ::nanosleep(&step, nullptr);
}

double MonotonicSeconds() {
  struct timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

bool WriteAllTo(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, std::min<size_t>(bytes.size() - done, size_t{1} << 20));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// The write itself: system calls only, on what was made ready.
struct EmergencyWriter {
  // Puts the bytes in `place`; the index of the name taken, or -1 with the refusal.
  static int WriteTo(const EmergencyPlace& place, const std::string& temp, const std::string& bytes, Refusal* refusal,
                     Written* written) {
    if (place.m_fd < 0 || place.names.empty()) {
      refusal->error = place.m_error ? place.m_error : ENOENT;
      return -1;
    }
    int folder = place.m_fd;
    int made = -1;  // a folder opened here, closed at the end
    for (const std::string& name : place.m_make) {
      if (::mkdirat(folder, name.c_str(), 0700) != 0 && errno != EEXIST) return Fail(refusal, made);
      const int next = ::openat(folder, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (next < 0) return Fail(refusal, made);
      if (made >= 0) ::close(made);
      made = folder = next;
    }
    char name[256];
    const size_t length = std::min(temp.size(), sizeof(name) - 1);
    std::memcpy(name, temp.data(), length);
    name[length] = '\0';
    int fd = -1;
    // Another name is drawn while one stands there already (nothing planted is written into).
    static const char kHex[] = "0123456789abcdef";
    for (int tries = 0; tries < 16; ++tries) {
      fd = ::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd >= 0 || errno != EEXIST || length == 0) break;
      name[length - 1] = kHex[tries];
    }
    if (fd < 0) return Fail(refusal, made);
    bool whole = ::fstat(fd, &written->file) == 0 && WriteAllTo(fd, bytes) && ::fsync(fd) == 0;
    int error = errno;
    if (::close(fd) != 0 && whole) {
      whole = false;
      error = errno;
    }
    int taken = -1;
    if (whole) {
      refusal->everyNameTaken = true;
      for (size_t i = 0; i < place.names.size() && taken < 0; ++i) {
        const char* target = place.names[i].c_str();
        if (i == 0 && place.replaceFirst) {
          // This run's own file: replaced whole; anything else standing there now is passed over.
          if (::renameat(folder, name, folder, target) == 0) taken = 0;
          continue;
        }
        if (::renameat2(folder, name, folder, target, RENAME_NOREPLACE) == 0) {
          taken = static_cast<int>(i);
          break;
        }
        if (errno == EINVAL || errno == ENOSYS) {
          // A file system without the flag: a second name for the file cannot replace either.
          if (::linkat(folder, name, folder, target, 0) == 0) {
            taken = static_cast<int>(i);
            break;
          }
        }
        if (errno != EEXIST) {
          refusal->everyNameTaken = false;
          error = errno;
          break;
        }
      }
      if (taken < 0 && refusal->everyNameTaken) error = EEXIST;
    }
    if (taken < 0) {
      refusal->error = error;
    } else {
      refusal->everyNameTaken = false;
      FolderPathNow(folder, written->folderNow, sizeof(written->folderNow));
    }
    ::unlinkat(folder, name, 0);  // left by a failure or by a second name (a rename took it along)
    if (made >= 0) ::close(made);
    return taken;
  }

  static void Write(const Prepared& prepared, EmergencyResult* result) {
    const EmergencySave& save = *prepared.save;
    Refusal refusals[kMaxPlaces];
    size_t tried = 0;
    int taken = -1;
    size_t place = 0;
    Written written = {};
    for (; place < save.places.size(); ++place) {
      Refusal refusal;
      taken = WriteTo(save.places[place], prepared.temps[place], save.bytes, &refusal, &written);
      if (taken >= 0) break;
      if (tried < kMaxPlaces) refusals[tried++] = refusal;
    }
    Line line(result->line, sizeof(result->line));
    if (taken >= 0) {
      const EmergencyPlace& at = save.places[place];
      const std::string& name = at.names[static_cast<size_t>(taken)];
      result->outcome = EmergencyResult::Outcome::Kept;
      result->place = static_cast<int>(place);
      Line(result->path, sizeof(result->path)) << at.folder << name;
      // The folder was held when the bytes were made ready; the path it was held by may lead
      // elsewhere by now (renamed, and another made or linked at its name).
      result->moved = !LeadsTo(result->path, written);
      const char* note = at.keptNote.c_str();
      if (result->moved) {
        // Where the folder is now, said only when that path is found to lead to the file too.
        note = at.movedNote.c_str();
        result->path[0] = '\0';
        if (written.folderNow[0] != '\0') {
          const bool root = written.folderNow[1] == '\0';
          Line(result->path, sizeof(result->path)) << written.folderNow << (root ? "" : "/") << name;
          if (!LeadsTo(result->path, written)) result->path[0] = '\0';
        }
      }
      if (!result->moved) {
        line << save.subject << ": kept in " << result->path;
      } else if (result->path[0]) {
        line << save.subject << ": kept in " << result->path << " (the folder that was at " << at.folder
             << " was moved or replaced while the program ran";
      } else {
        line << save.subject << ": kept as " << name << " in the folder that was at " << at.folder
             << " (moved or replaced while the program ran, to where cannot be told";
      }
      const bool bracket = result->moved || note[0] || tried > 0;
      if (bracket && !result->moved) line << " (";
      bool first = !result->moved;  // nothing in the brackets yet
      if (note[0]) {
        line << (first ? "" : "; ") << note;
        first = false;
      }
      for (size_t i = 0; i < tried; ++i) {
        line << (first ? "not in " : "; not in ");
        first = false;
        SayRefusal(line, save.places[i], refusals[i]);
      }
      if (bracket) line << ")";
    } else {
      result->outcome = EmergencyResult::Outcome::Lost;
      line << save.subject << " and cannot be kept anywhere: " << static_cast<uint64_t>(save.bytes.size())
           << " bytes are lost (";
      if (tried == 0) line << "no place to keep them";
      for (size_t i = 0; i < tried; ++i) {
        if (i > 0) line << "; ";
        SayRefusal(line, save.places[i], refusals[i]);
      }
      line << ")";
    }
    line.End();
  }

  static int Fail(Refusal* refusal, int made) {
    refusal->error = errno;
    if (made >= 0) ::close(made);
    return -1;
  }
};

EmergencyPlace::~EmergencyPlace() {
  if (m_fd >= 0) ::close(m_fd);
}

EmergencyPlace::EmergencyPlace(EmergencyPlace&& other) noexcept
    : folder(std::move(other.folder)), names(std::move(other.names)), replaceFirst(other.replaceFirst),
      keptNote(std::move(other.keptNote)), movedNote(std::move(other.movedNote)), m_fd(other.m_fd),
      m_make(std::move(other.m_make)), m_error(other.m_error) {
  other.m_fd = -1;
}

EmergencyPlace& EmergencyPlace::operator=(EmergencyPlace&& other) noexcept {
  if (this != &other) {
    if (m_fd >= 0) ::close(m_fd);
    folder = std::move(other.folder);
    names = std::move(other.names);
    replaceFirst = other.replaceFirst;
    keptNote = std::move(other.keptNote);
    movedNote = std::move(other.movedNote);
    m_fd = other.m_fd;
    m_make = std::move(other.m_make);
    m_error = other.m_error;
    other.m_fd = -1;
  }
  return *this;
}

bool EmergencyPlace::HoldFolder(int folderFd) {
  if (m_fd >= 0) ::close(m_fd);
  m_make.clear();
  m_fd = folderFd < 0 ? -1 : ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
  m_error = m_fd < 0 ? (folderFd < 0 ? EBADF : errno) : 0;
  return m_fd >= 0;
}

bool EmergencyPlace::HoldPath(const std::string& path) {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  m_make.clear();
  std::string at = path;
  while (at.size() > 1 && at.back() == '/') at.pop_back();
  if (at.empty() || at[0] != '/') {
    m_error = EINVAL;
    return false;
  }
  // Folders that are missing are made only when the bytes come here, a few at most.
  constexpr size_t kMaxMissingFolders = 4;
  std::vector<std::string> missing;
  for (;;) {
    const int fd = ::open(at.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      m_fd = fd;
      m_make.assign(missing.rbegin(), missing.rend());
      m_error = 0;
      return true;
    }
    const size_t slash = at.rfind('/');
    if (errno != ENOENT || missing.size() >= kMaxMissingFolders || at == "/" || slash == std::string::npos) {
      m_error = errno;
      return false;
    }
    missing.push_back(at.substr(slash + 1));
    at = slash == 0 ? std::string("/") : at.substr(0, slash);
  }
}

void PrepareEmergencySave(std::unique_ptr<EmergencySave> save) {
  Prepared* next = nullptr;
  if (save) {
    next = new Prepared;
    next->serial = s_nextSerial.fetch_add(1);
    next->pid = ::getpid();
    for (const EmergencyPlace& place : save->places)
      next->temps.push_back(
          platform::TemporaryNameFor(place.names.empty() ? std::string("emergency") : place.names.front()));
    next->save = std::move(save);
  }
  Prepared* old = s_current.exchange(next);
  Retired& retired = RetiredSaves();
  std::lock_guard<std::mutex> hold(retired.lock);
  if (old) retired.saves.push_back(old);
  // A writer that began before the exchange may still read one of them.
  if (s_readers.load() != 0) return;
  for (Prepared* gone : retired.saves) delete gone;
  retired.saves.clear();
}

void EmergencySaveNow(double waitSeconds, EmergencyResult* result) {
  result->outcome = EmergencyResult::Outcome::Nothing;
  result->place = -1;
  result->path[0] = '\0';
  result->moved = false;
  result->line[0] = '\0';
  s_readers.fetch_add(1);
  const Prepared* prepared = s_current.load();
  if (!prepared || prepared->pid != ::getpid()) {
    s_readers.fetch_sub(1);
    return;
  }
  const pid_t self = ::gettid();
  const double deadline = MonotonicSeconds() + waitSeconds;
  bool claimed = false;
  for (;;) {
    if (s_keptSerial.load() == prepared->serial) {
      result->outcome = EmergencyResult::Outcome::KeptBefore;
      if (!s_keptLineSaid.load()) std::memcpy(result->line, s_keptLine, sizeof(result->line));
      s_readers.fetch_sub(1);
      return;
    }
    pid_t writer = 0;
    if (s_writer.compare_exchange_strong(writer, self)) {
      claimed = true;
      break;
    }
    // The writer is this very thread, interrupted by the signal whose handler runs this: it will
    // not come back to finish.
    if (writer == self || MonotonicSeconds() >= deadline) break;
    Sleep10Ms();
  }
  EmergencyWriter::Write(*prepared, result);
  if (result->outcome == EmergencyResult::Outcome::Kept) {
    std::memcpy(s_keptLine, result->line, sizeof(s_keptLine));
    s_keptLineSaid.store(false);
    s_keptSerial.store(prepared->serial);
  }
  if (claimed) s_writer.store(0);
  s_readers.fetch_sub(1);
}

void EmergencyLineSaid() { s_keptLineSaid.store(true); }

std::vector<std::string> UserKeepingFolders(const std::string& application) {
  auto absolute = [](const char* name) {
    const char* value = std::getenv(name);
    return value && value[0] == '/' ? std::string(value) : std::string();
  };
  const std::string home = absolute("HOME");
  std::string state = absolute("XDG_STATE_HOME");
  std::string cache = absolute("XDG_CACHE_HOME");
  if (state.empty() && !home.empty()) state = home + "/.local/state";
  if (cache.empty() && !home.empty()) cache = home + "/.cache";
  std::vector<std::string> folders;
  if (!state.empty()) folders.push_back(state + "/" + application);
  if (!cache.empty()) folders.push_back(cache + "/" + application);
  if (!home.empty()) folders.push_back(home);
  return folders;
}

}  // namespace platform
