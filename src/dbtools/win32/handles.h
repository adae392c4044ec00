/*
 * Each alias pairs ScopedHandle with a traits struct giving the empty value, the test for a real
 * handle and the release call. Ownership moves and is never copied; reset closes the held handle
 * before taking a new one, and the destructor resets to empty. Kernel and find handles treat both
 * null and INVALID_HANDLE_VALUE as not real, so neither is ever closed.
 */
#pragma once
// One owner type per kind of Win32 handle, so that every handle is released on every way out.
#include <windows.h>

#include <utility>

namespace win32 {

// Move-only owner of a handle; Traits::Close releases it, Traits::IsValid tells a real one.
template <typename Traits>
class ScopedHandle {
 public:
  using Handle = typename Traits::Handle;
  ScopedHandle() = default;
  // Takes ownership; a handle that is not real is held but never released.
  explicit ScopedHandle(Handle h) : handle_(h) {}
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  // The moved-from owner is left empty, so only one of the two ever closes the handle.
  ScopedHandle(ScopedHandle&& other) noexcept : handle_(other.release()) {}
  ScopedHandle& operator=(ScopedHandle&& other) noexcept {
    // Without the self check, reset would close the very handle it is about to keep.
    if (this != &other) reset(other.release());
    return *this;
  }
  ~ScopedHandle() { reset(); }

  bool valid() const { return Traits::IsValid(handle_); }
  Handle get() const { return handle_; }
  // The caller becomes the owner, so dropping the result would leak the handle.
  [[nodiscard]] Handle release() { return std::exchange(handle_, Traits::Invalid()); }
  void reset(Handle h = Traits::Invalid()) {
    // Closing is skipped for a handle that is not real, so a failed open never reaches CloseHandle
    // or FindClose.
    if (valid()) Traits::Close(handle_);
    handle_ = h;
  }

 private:
  Handle handle_ = Traits::Invalid();
};

struct KernelHandleTraits {
  using Handle = HANDLE;
  // Empty is null, yet IsValid also rejects INVALID_HANDLE_VALUE, which CreateFileW returns on
  // failure.
  static Handle Invalid() { return nullptr; }
  static bool IsValid(Handle h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void Close(Handle h) { ::CloseHandle(h); }
};
struct FindHandleTraits {
  using Handle = HANDLE;
  // FindFirstFileW reports failure with INVALID_HANDLE_VALUE, so that is the empty value here.
  static Handle Invalid() { return INVALID_HANDLE_VALUE; }
  static bool IsValid(Handle h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void Close(Handle h) { ::FindClose(h); }
};
struct RegKeyTraits {
  using Handle = HKEY;
  static Handle Invalid() { return nullptr; }
  static bool IsValid(Handle h) { return h != nullptr; }
  static void Close(Handle h) { ::RegCloseKey(h); }
};
struct ModuleTraits {
  using Handle = HMODULE;
  static Handle Invalid() { return nullptr; }
  static bool IsValid(Handle h) { return h != nullptr; }
  static void Close(Handle h) { ::FreeLibrary(h); }
};
struct GdiObjectTraits {
  using Handle = HGDIOBJ;
  static Handle Invalid() { return nullptr; }
  static bool IsValid(Handle h) { return h != nullptr; }
  static void Close(Handle h) { ::DeleteObject(h); }
};

using UniqueHandle = ScopedHandle<KernelHandleTraits>;
using UniqueFindHandle = ScopedHandle<FindHandleTraits>;
using UniqueHKey = ScopedHandle<RegKeyTraits>;
using UniqueModule = ScopedHandle<ModuleTraits>;
using UniqueGdiObject = ScopedHandle<GdiObjectTraits>;

}  // namespace win32
