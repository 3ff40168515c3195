// The WebAssembly C++ runtime has no exceptions: its operator new returns
// null when memory runs out, and the code after it would write through that.
// Here a failed allocation ends the call instead: the loader's import
// unwinds it, drops the instance and throws the native add-on's error.
#include <cstdlib>
#include <new>

extern "C" __attribute__((import_module("native_dsv"), import_name("out_of_memory"), noreturn)) void
dsv_host_out_of_memory();

namespace {

void* allocate(std::size_t size) noexcept {
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  dsv_host_out_of_memory();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
