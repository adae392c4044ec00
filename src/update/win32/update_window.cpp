/*
 * Gives the update client a hidden message-only window, and a file layer for writing and replacing
 * program files. Winsock's WSAAsyncSelect events and timer ticks arrive on that window as
 * messages. Each Socket enters the window's sockets_ map under a message number of its own when it
 * opens, and leaves it when it closes. WindowProc looks up that message, checks the socket value
 * in wParam and hands the event to the owning Socket. Each WindowTimer sits in timers_ under its
 * id for its lifetime, and WM_TIMER fires it. Socket and timer callbacks therefore run only on the
 * thread that dispatches this window's messages, as ProcessMessages does.
 */
#include "update/win32/update_window.h"

#include <ws2tcpip.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "dbtools/host_lookup.h"
#include "dbtools/waiting.h"
#include "dbtools/win32/file_store_win32.h"

namespace win32 {
namespace {

// The socket messages: one per opened socket, in turn; a message comes round again only after
// this many opens, long after anything queued for it was handled.
constexpr UINT kFirstSocketMessage = WM_APP + 0x100;
// 4096 messages counted from kFirstSocketMessage. The counter in Open wraps, so the 4097th socket
// opened reuses the message of the first.
constexpr UINT kSocketMessages = 0x1000;
// The longest the update server's name is looked up for: the system's resolver has no bound of
// its own, and the user-interface thread waits for it.
constexpr std::chrono::milliseconds kHostLookupTime{3000};
// The longest a request waits for room in the send buffer.
constexpr std::chrono::milliseconds kSendTime{5000};
constexpr wchar_t kWindowClass[] = L"TfrmUpdateProgram";

std::string SocketErrorText(int code) { return SystemMessage(static_cast<DWORD>(code)); }

}  // namespace

// A Timer driven by SetTimer on the owner's window. It enters timers_ when built and leaves when
// destroyed, so WindowProc never fires a destroyed timer. It holds a reference to the owner, so it
// must not outlive the UpdateWindow.
class UpdateWindow::WindowTimer : public dbtools::Timer {
 public:
  WindowTimer(UpdateWindow& owner, UINT_PTR id, std::chrono::milliseconds interval,
              std::function<void()> handler)
      : owner_(owner), id_(id), interval_(interval), handler_(std::move(handler)) {
    owner_.timers_[id_] = this;
  }
  ~WindowTimer() override {
    SetEnabled(false);
    owner_.timers_.erase(id_);
  }
  void SetInterval(std::chrono::milliseconds interval) override {
    interval_ = interval;
    // SetTimer on an id that is already running replaces its interval; a disabled timer only
    // stores the new value for its next enable.
    if (enabled_) ::SetTimer(owner_.hwnd_, id_, static_cast<UINT>(interval_.count()), nullptr);
  }
  std::chrono::milliseconds Interval() const override { return interval_; }
  void SetEnabled(bool enabled) override {
    // Enabling a timer that is already on calls SetTimer again, which restarts its count;
    // disabling one that is off skips KillTimer.
    if (enabled)
      ::SetTimer(owner_.hwnd_, id_, static_cast<UINT>(interval_.count()), nullptr);
    else if (enabled_)
      ::KillTimer(owner_.hwnd_, id_);
    enabled_ = enabled;
  }
  bool Enabled() const override { return enabled_; }
  void Fire() {
    // A WM_TIMER already queued before the timer was disabled can still arrive; the enabled_ check
    // drops it.
    if (enabled_ && handler_) handler_();
  }

 private:
  UpdateWindow& owner_;
  UINT_PTR id_;
  std::chrono::milliseconds interval_;
  std::function<void()> handler_;
  bool enabled_ = false;
};

// One TCP connection whose connect, read and close notifications arrive as window messages.
// socket_ is INVALID_SOCKET whenever the connection is closed, and connected_ turns true only on a
// successful FD_CONNECT.
class UpdateWindow::Socket : public update::UpdateSocket {
 public:
  Socket(UpdateWindow& owner, Events events) : owner_(owner), events_(std::move(events)) {}
  ~Socket() override { Close(); }

  void SetAddress(const std::string& address) override {
    host_ = address;
    byAddress_ = true;
  }
  void SetHost(const std::string& host) override {
    host_ = host;
    byAddress_ = false;
  }
  void SetPort(int port) override { port_ = port; }

  void Open() override {
    // Any earlier socket is closed first and its map entry dropped, so one Socket holds at most
    // one entry in sockets_.
    Close();
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<u_short>(port_));
    // Each failure in Open goes through Fail, which closes the socket and reports through onError
    // instead of throwing; Open returns normally either way.
    if (const int error = Resolve(target.sin_addr); error != 0) return Fail(error);
    socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (socket_ == INVALID_SOCKET) return Fail(::WSAGetLastError());
    // The message is taken and the counter advanced before the map entry is made. E.g. with
    // nextSocketMessage_ at 4095, this socket gets kFirstSocketMessage + 4095 and the counter
    // wraps to 0.
    message_ = kFirstSocketMessage + owner_.nextSocketMessage_;
    owner_.nextSocketMessage_ = (owner_.nextSocketMessage_ + 1) % kSocketMessages;
    owner_.sockets_[message_] = OpenSocket{socket_, this};
    const BOOL noDelay = TRUE;
    ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay),
                 sizeof noDelay);
    // WSAAsyncSelect also makes the socket non-blocking, so connect normally answers
    // WSAEWOULDBLOCK and the outcome comes later as FD_CONNECT.
    if (::WSAAsyncSelect(socket_, owner_.hwnd_, message_, FD_CONNECT | FD_READ | FD_CLOSE) != 0)
      return Fail(::WSAGetLastError());
    if (::connect(socket_, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
      const int error = ::WSAGetLastError();
      if (error != WSAEWOULDBLOCK) return Fail(error);
    }
  }

  void Close() override {
    connected_ = false;
    // On a socket that is already closed or was never opened, Close only clears connected_, so it
    // can be called again without effect.
    if (socket_ == INVALID_SOCKET) return;
    owner_.sockets_.erase(message_);
    ::closesocket(socket_);
    socket_ = INVALID_SOCKET;
  }

  bool Connected() const override { return connected_; }

  void SendText(const std::string& bytes) override {
    // Open alone never sets connected_; sending is allowed only after FD_CONNECT reported success.
    if (!connected_) throw std::runtime_error("Socket is not connected");
    std::size_t sent = 0;
    const auto deadline = std::chrono::steady_clock::now() + kSendTime;
    while (sent < bytes.size()) {
      const int n = ::send(socket_, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
        continue;
      }
      const int error = ::WSAGetLastError();
      // A request is small; a full send buffer clears quickly or not at all.
      if (error != WSAEWOULDBLOCK || std::chrono::steady_clock::now() >= deadline)
        throw std::runtime_error(SocketErrorText(error));
      // Waits at most one slice before trying send again; the deadline ends the attempt, so a
      // buffer still full after 5 s throws.
      WaitWritable();
    }
  }

  std::string ReceiveText() override {
    std::string out;
    if (socket_ == INVALID_SOCKET) return out;
    char buffer[8192];
    for (;;) {
      // The socket is non-blocking, so recv fails with WSAEWOULDBLOCK once the buffered bytes are
      // drained, and that ends the loop. A close (0) or any other error ends it too, and whatever
      // was read so far is returned.
      const int n = ::recv(socket_, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
  }

  // Reached from WindowProc only for the Socket that currently owns the message; error is the
  // Winsock code the message carried.
  void OnEvent(WORD event, WORD error) {
    switch (event) {
      case FD_CONNECT:
        // A failed connect closes the socket and reports through onError; onConnect is not called.
        if (error != 0) return Fail(error);
        connected_ = true;
        if (events_.onConnect) events_.onConnect();
        break;
      case FD_READ:
        if (events_.onRead) events_.onRead();
        break;
      case FD_CLOSE:
        // What the server sent before closing is still read.
        if (events_.onRead) events_.onRead();
        // Close drops the map entry before onClose runs, so a handler that reopens gets a message
        // of its own.
        Close();
        if (events_.onClose) events_.onClose();
        break;
      default:
        break;
    }
  }

 private:
  int Resolve(in_addr& address) {
    // An address set by SetAddress must be an IPv4 literal; anything else fails with WSAEINVAL and
    // no lookup is made.
    if (byAddress_) return ::inet_pton(AF_INET, host_.c_str(), &address) == 1 ? 0 : WSAEINVAL;
    std::vector<std::string> found;
    try {
      // The update is wanted whatever patient the window shows: a Waiting that gives its work up
      // does not end this lookup, only the bound does.
      found = dbtools::LookupHost(host_, kHostLookupTime, owner_.resolve_,
                                  dbtools::WhenGivenUp::KeepWaiting);
    } catch (const dbtools::HostLookupTimeout&) {
      return WSAETIMEDOUT;
    } catch (const dbtools::HostLookupError& error) {
      // A lookup error that carries no code of its own is reported as host not found.
      return error.Code() != 0 ? error.Code() : WSAHOST_NOT_FOUND;
    }
    // The socket is IPv4, as the server row's address is.
    for (const std::string& text : found)
      if (::inet_pton(AF_INET, text.c_str(), &address) == 1) return 0;
    // Reached when no name was found, or when none of the found texts parses as an IPv4 address.
    return WSAHOST_NOT_FOUND;
  }

  // One slice of waiting for room in the send buffer; the window stays alive meanwhile.
  void WaitWritable() {
    fd_set writable;
    FD_ZERO(&writable);
    FD_SET(socket_, &writable);
    // select takes the slice in microseconds, hence the factor of 1000. Its result is not checked,
    // because send is simply tried again.
    timeval slice{0, static_cast<long>(dbtools::kWaitSlice.count() * 1000)};
    ::select(0, nullptr, &writable, nullptr, &slice);
    dbtools::WhileWaiting();  // the request is wanted whatever the window shows
  }

  void Fail(int error) {
    // The socket is closed before onError runs, so the handler sees Connected() as false and may
    // call Open again.
    Close();
    int code = error;
    if (events_.onError) events_.onError(code);
  }

  UpdateWindow& owner_;
  Events events_;
  std::string host_;
  bool byAddress_ = true;
  int port_ = 0;
  SOCKET socket_ = INVALID_SOCKET;
  UINT message_ = 0;
  bool connected_ = false;
};

// WSAStartup is paired with WSACleanup in the destructor. When the window cannot be made, the
// cleanup is done here instead, because a constructor that throws runs no destructor.
UpdateWindow::UpdateWindow(dbtools::HostResolver resolve) : resolve_(std::move(resolve)) {
  WSADATA data;
  if (const int error = ::WSAStartup(MAKEWORD(2, 2), &data); error != 0) throw Win32Error(error);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = ::GetModuleHandleW(nullptr);
  wc.lpszClassName = kWindowClass;
  ::RegisterClassExW(&wc);  // a second window reuses the class
  // HWND_MESSAGE makes a message-only window that is never shown. this is passed as the creation
  // parameter, and WindowProc stores it.
  hwnd_ = ::CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            wc.hInstance, this);
  if (!hwnd_) {
    const DWORD error = ::GetLastError();
    ::WSACleanup();
    throw Win32Error(error);
  }
}

UpdateWindow::~UpdateWindow() {
  ::DestroyWindow(hwnd_);
  ::WSACleanup();
}

LRESULT CALLBACK UpdateWindow::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // WM_NCCREATE arrives inside CreateWindowExW, and storing the pointer there lets every later
  // message find the UpdateWindow. Messages before it find self null and go to DefWindowProcW.
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<UpdateWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self && message >= kFirstSocketMessage && message < kFirstSocketMessage + kSocketMessages) {
    // A missing entry means the socket has since closed, and a different socket value in wParam
    // means the event is not this socket's. Both are dropped, and the message is consumed either
    // way.
    if (const auto it = self->sockets_.find(message);
        it != self->sockets_.end() && it->second.handle == static_cast<SOCKET>(wParam))
      it->second.owner->OnEvent(WSAGETSELECTEVENT(lParam), WSAGETSELECTERROR(lParam));
    return 0;
  }
  if (self && message == WM_TIMER) {
    if (const auto it = self->timers_.find(wParam); it != self->timers_.end()) it->second->Fire();
    return 0;
  }
  return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

std::unique_ptr<update::UpdateSocket> UpdateWindow::Create(update::UpdateSocket::Events events) {
  return std::make_unique<Socket>(*this, std::move(events));
}

void UpdateWindow::ProcessMessages() {
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // Left for the program's own message loop.
      ::PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
}

void UpdateWindow::WaitForMessages() {
  ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
  ProcessMessages();
}

void UpdateWindow::Sleep(std::chrono::milliseconds duration) {
  // In slices, so that the window stays alive; the pause is wanted whatever the window shows.
  const auto end = std::chrono::steady_clock::now() + duration;
  // E.g. 250 ms with a 100 ms slice sleeps 100, 100 and 50 ms. The ceil keeps a remainder below 1
  // ms from becoming a zero-length sleep.
  for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
    const auto slice = std::min<std::chrono::steady_clock::duration>(end - now, dbtools::kWaitSlice);
    ::Sleep(static_cast<DWORD>(std::chrono::ceil<std::chrono::milliseconds>(slice).count()));
    dbtools::WhileWaiting();
  }
}

std::chrono::steady_clock::time_point UpdateWindow::Now() {
  return std::chrono::steady_clock::now();
}

std::unique_ptr<dbtools::Timer> UpdateWindow::CreateTimer(const std::string& name,
                                                      std::chrono::milliseconds interval,
                                                      std::function<void()> handler) {
  // Ids start at 1 and only grow, so no two timers of one window share an id.
  return std::make_unique<WindowTimer>(*this, nextTimerId_++, interval, std::move(handler));
}

namespace {

// Writes the bytes in pieces a single WriteFile call takes; raises with the system's message.
void WriteAll(HANDLE file, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD written = 0;
    // At most 1 MiB goes out per call, so the length fits a DWORD. A short write advances by what
    // was written, and the loop sends the rest.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
    if (!::WriteFile(file, bytes.data() + done, chunk, &written, nullptr))
      throw Win32Error(::GetLastError());
    done += written;
  }
}

}  // namespace

bool Win32UpdateFiles::FileExists(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(Wide(path).c_str());
  // A directory, or a path whose attributes cannot be read, counts as no file.
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void Win32UpdateFiles::WriteFile(const std::string& path, const std::string& bytes) {
  // CREATE_ALWAYS empties an existing file; share mode 0 keeps others from opening it while it is
  // written.
  ScopedHandle<KernelHandleTraits> file(::CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) throw Win32Error(::GetLastError());
  WriteAll(file.get(), bytes);
}

std::string Win32UpdateFiles::WriteTemporaryBeside(const std::string& path,
                                                   const std::string& bytes) {
  const std::size_t slash = path.find_last_of("\\/");
  // The folder keeps its trailing separator, e.g. "C:\App\prog.exe" gives "C:\App\"; a bare file
  // name uses the current folder.
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  // With 0 as its number, GetTempFileNameW creates the empty file itself and writes its path, up
  // to MAX_PATH characters, into name.
  wchar_t name[MAX_PATH] = {};
  // In the target's folder, so that the replace is a rename on one volume.
  if (::GetTempFileNameW(Wide(folder).c_str(), L"upd", 0, name) == 0)
    throw Win32Error(::GetLastError());
  try {
    // TRUNCATE_EXISTING opens the file GetTempFileNameW just created. Any failure from here on
    // deletes that file before the error is rethrown.
    ScopedHandle<KernelHandleTraits> file(::CreateFileW(name, GENERIC_WRITE, 0, nullptr,
                                                        TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                                        nullptr));
    if (!file.valid()) throw Win32Error(::GetLastError());
    WriteAll(file.get(), bytes);
    // The contents are flushed to disk before the path is returned for ReplaceFile to rename over
    // the target.
    if (!::FlushFileBuffers(file.get())) throw Win32Error(::GetLastError());
  } catch (...) {
    ::DeleteFileW(name);
    throw;
  }
  return Narrow(name);
}

void Win32UpdateFiles::ReplaceFile(const std::string& temporary, const std::string& target) {
  // MOVEFILE_WRITE_THROUGH makes the call return only once the move has been written to disk.
  if (!::MoveFileExW(Wide(temporary).c_str(), Wide(target).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    throw Win32Error(::GetLastError());
}

void Win32UpdateFiles::RemoveFile(const std::string& path) {
  if (::DeleteFileW(Wide(path).c_str())) return;
  const DWORD error = ::GetLastError();
  // A file that is already gone, or a folder that does not exist, counts as removed; any other
  // error throws.
  if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) throw Win32Error(error);
}

std::optional<std::uint32_t> Win32UpdateFiles::LastWriteDosTime(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return std::nullopt;
  FILETIME local;
  WORD date = 0, time = 0;
  if (!::FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) ||
      !::FileTimeToDosDateTime(&local, &date, &time))
    return std::nullopt;
  // The DOS date fills the high 16 bits and the time the low 16, both in local time; e.g. date
  // 0x5A8D and time 0x2043 give 0x5A8D2043.
  return (static_cast<std::uint32_t>(date) << 16) | time;
}

std::optional<std::string> Win32UpdateFiles::ReadFile(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  // Far beyond any program of the suite: a larger file is not one of ours.
  constexpr ULONGLONG kLargestFile = 512ULL << 20;
  // The size joins the two 32-bit halves into one 64-bit value. A file over 512 MiB, or one whose
  // attributes cannot be read, gives nullopt without being opened.
  if (!::GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data) ||
      (ULONGLONG{data.nFileSizeHigh} << 32 | data.nFileSizeLow) > kLargestFile)
    return std::nullopt;
  return Win32FileStore().ReadBytes(path);
}

}  // namespace win32
