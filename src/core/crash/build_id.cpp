#include "core/crash/build_id.hpp"

#include <elf.h>
#include <link.h>

#include <cstring>

namespace qv::crash {
namespace {

constexpr std::size_t align4(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

std::string to_hex(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out.push_back("0123456789abcdef"[b >> 4]);
    out.push_back("0123456789abcdef"[b & 0xF]);
  }
  return out;
}

struct Search {
  std::string id;
  bool first_seen = false;
};

// dl_iterate_phdr reports the main program first.
int visit_main_program(dl_phdr_info* info, std::size_t, void* data) {
  auto* search = static_cast<Search*>(data);
  search->first_seen = true;
  for (ElfW(Half) i = 0; i < info->dlpi_phnum && search->id.empty(); ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_NOTE) continue;
    const char* notes = reinterpret_cast<const char*>(info->dlpi_addr + ph.p_vaddr);
    search->id = gnu_build_id_in_notes(std::string_view(notes, ph.p_memsz));
  }
  return 1;  // stop after the first object
}

}  // namespace

std::string gnu_build_id_in_notes(std::string_view notes) {
  while (notes.size() >= sizeof(ElfW(Nhdr))) {
    ElfW(Nhdr) header;
    std::memcpy(&header, notes.data(), sizeof header);
    notes.remove_prefix(sizeof header);
    const std::size_t name_size = align4(header.n_namesz);
    const std::size_t desc_size = align4(header.n_descsz);
    if (name_size > notes.size() || desc_size > notes.size() - name_size) return {};
    const std::string_view name = notes.substr(0, header.n_namesz);
    const std::string_view desc = notes.substr(name_size, header.n_descsz);
    if (header.n_type == NT_GNU_BUILD_ID && name == std::string_view("GNU\0", 4) && !desc.empty()) return to_hex(desc);
    notes.remove_prefix(name_size + desc_size);
  }
  return {};
}

std::string own_build_id() {
  Search search;
  dl_iterate_phdr(visit_main_program, &search);
  return search.id;
}

}  // namespace qv::crash
