// Debian's libgcc_eh.a was built against glibc 2.36, so its unwinder finds a
// PC's unwind tables only through glibc's _dl_find_object. musl has no such
// function; this one answers from musl's dl_iterate_phdr. Hidden: each binary
// that links the unwinder statically carries its own copy and exports none.
#include <link.h>
#include <stddef.h>
#include <stdint.h>

// glibc's struct dl_find_object on x86_64, which has no eh_dbase or eh_count.
struct dl_find_object {
  unsigned long long dlfo_flags;
  void *dlfo_map_start;
  void *dlfo_map_end;
  struct link_map *dlfo_link_map;
  void *dlfo_eh_frame;
  unsigned long long dlfo_reserved[7];
};

struct search {
  uintptr_t pc;
  struct dl_find_object *result;
};

// Fills the result from the loaded object whose LOAD segments hold the PC.
static int visit(struct dl_phdr_info *info, size_t size, void *data) {
  (void)size;
  struct search *search = data;
  uintptr_t start = UINTPTR_MAX, end = 0, eh_frame = 0;
  int holds_pc = 0;
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; i++) {
    const ElfW(Phdr) *phdr = &info->dlpi_phdr[i];
    uintptr_t low = info->dlpi_addr + phdr->p_vaddr;
    if (phdr->p_type == PT_GNU_EH_FRAME) eh_frame = low;
    if (phdr->p_type != PT_LOAD) continue;
    uintptr_t high = low + phdr->p_memsz;
    if (search->pc >= low && search->pc < high) holds_pc = 1;
    if (low < start) start = low;
    if (high > end) end = high;
  }
  if (!holds_pc) return 0;
  *search->result = (struct dl_find_object){
    .dlfo_map_start = (void *)start,
    .dlfo_map_end = (void *)end,
    .dlfo_eh_frame = (void *)eh_frame,
  };
  return 1;
}

__attribute__((visibility("hidden"))) int _dl_find_object(void *pc, struct dl_find_object *result) {
  struct search search = { (uintptr_t)pc, result };
  return dl_iterate_phdr(visit, &search) ? 0 : -1;
}
