// The text writer: the top of a file, and a library with its designs and
// aliases.
//
// A library read from text holds a design for every section of its text, and
// the designs that used them hold copies: a design that a section of another
// design will define as it is, is left out, so that each name is defined once
// and the text reads back. One that differs from that section is written all
// the same, with a warning: dropping it would lose it.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "hx_design.h"
#include "hx_library.h"
#include "vx_write_internal.h"
#include "vx_writer.h"

void VX_WRITER::write_file_header(const UT_TIMESTAMP& created) {
    const std::string stamp =
        UT_STR::Format("%s:%s:%s, %s %s, %s.", created.get_ts_hour(), created.get_ts_minute(),
                       created.get_ts_second(), created.get_ts_monthst(), created.get_ts_mday(),
                       created.get_ts_year());
    const std::string line = UT_STR::Format("// Created %s by Vondrel package hxb2vrx: Version %s",
                                            stamp.c_str(), "Quillate");
    write_string(line.c_str(), "\r\n");
    write_string("// $Header: basvrxwrite,v 1.1 2003/01/23 19:53:39 Exp $", "\r\n");
}

// The library's case-sense flag and aliases are written too (CASESENSE in
// its property list, one alias statement per alias after the designs), so
// that reading the text back gives a library that finds the same designs.
void VX_WRITER::write_library(HX_LIBRARY* library) {
    library_ = library;
    if (library->design_count() == 0)
        vx_write_file_msg(__LINE__).issueWarning(
            "library %s holds no design; text cannot hold an empty library, so the text written "
            "will not read back\n",
            vx_text(library->get_name()));
    uint8_t opened = 0;
    if (library->get_casesense()) {
        write_entry(" (", "CASESENSE", false);
        opened = 1;
    }
    write_prop_list(library, &opened, nullptr, VX_PROP_LIST::kLibrary);
    if (opened) put_strings(")", "\r\n");
    write_library_designs();
    for (const auto& [alias, target] : library->aliases()) {
        const VX_LEGALNAME name = vrx_legal(target->get_name(), target).keep();
        put_words(3, "DESIGN", name.view(), vrx_legal(alias.c_str(), target).view());
        open_construct();
        close_construct();
    }
    drain();
}

void VX_WRITER::write_library_designs() {
    const std::unordered_map<std::string, HX_BLOCK*> sections = library_sections();
    // Owned, so that an exception of the host's progress hook leaks nothing.
    const std::unique_ptr<UT_BLIST_ITER<HX_LIBLINK>> designs(library_->create_liblink_iter());
    while (HX_LIBLINK* link = designs->l_next()) {
        design_ = link->get_design();
        const char* name = vx_text(design_->get_name());
        const auto section = sections.find(section_key(name));
        if (section != sections.end()) {
            if (same_as_section(design_, section->second)) {
                vx_write_file_msg(__LINE__).issueStatus(
                    "   design %s is written as a section of another design\n", name);
                continue;
            }
            vx_write_file_msg(__LINE__).issueWarning(
                "design %s differs from the section of design %s written under the same name: "
                "the text holds two designs of that name and will not read back as written\n",
                name, vx_text(section->second->get_design()->get_name()));
        }
        vx_write_file_msg(__LINE__).issueStatus("   processing design %s ...\n", name);
        write_current_design();
    }
}

// --- library designs written as sections ----------------------------------------------

// The name that reading back gives the design of each section of the
// library's designs, with the block written as it; the first block wins. A
// block without a name is labelled by identity and left out.
std::unordered_map<std::string, HX_BLOCK*> VX_WRITER::library_sections() {
    std::unordered_map<std::string, HX_BLOCK*> sections;
    UT_BLIST_ITER<HX_LIBLINK>* links = library_->create_liblink_iter();
    while (HX_LIBLINK* link = links->l_next()) {
        UT_BLIST_ITER<HX_BLOCK>* blocks = link->get_design()->create_block_iter();
        while (HX_BLOCK* block = blocks->l_next()) {
            const char* plain = block->get_name();
            if (block->get_parent() == nullptr || block->child_count() == 0 || !vx_present(plain))
                continue;
            std::string hier = vx_text(block->get_hiername());
            if (hier.empty()) continue;
            if (block->find_prop("TRANSPARENT") != nullptr) hier += ".TRANSPARENT";
            if (named_like_its_root(block, plain)) {
                hier.clear();
                vx_append_invented(hier, invented_identity(block));
                (hier += '_') += plain;
            }
            sections.try_emplace(section_key(std::move(hier)), block);
        }
        link->get_design()->delete_block_iter(blocks);
    }
    library_->delete_liblink_iter(links);
    return sections;
}

// Design names as the library tells them apart.
std::string VX_WRITER::section_key(std::string name) const {
    if (!library_->get_casesense())
        std::transform(name.begin(), name.end(), name.begin(), [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        });
    return name;
}

namespace {

// An anonymous scratch file, gone when closed.
struct SCRATCH_FILE {
    std::FILE* file = std::tmpfile();
    ~SCRATCH_FILE() {
        if (file != nullptr) std::fclose(file);
    }
    int fd() const { return ::fileno(file); }
};

bool same_bytes(int a, int b) {
    struct stat sa;
    struct stat sb;
    if (::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0 || sa.st_size != sb.st_size) return false;
    static constexpr std::size_t kChunk = std::size_t{1} << 16;
    std::vector<char> x(kChunk), y(kChunk);
    for (off_t at = 0; at < sa.st_size;) {
        const ssize_t n = ::pread(a, x.data(), kChunk, at);
        if (n <= 0 || ::pread(b, y.data(), static_cast<std::size_t>(n), at) != n ||
            std::memcmp(x.data(), y.data(), static_cast<std::size_t>(n)) != 0)
            return false;
        at += n;
    }
    return true;
}

}  // namespace

// Whether leaving `candidate` out loses nothing: the section written for
// `section` (a block of another design) has the same text as the candidate's
// root written as a section, and the candidate carries nothing that a
// section does not (design properties, a root of the other kind, map
// signals, a USER flag on its root). Anything uncertain counts as different.
bool VX_WRITER::same_as_section(HX_DESIGN* candidate, HX_BLOCK* section) {
    const bool physical = section->is_physical();
    HX_BLOCK* root = physical ? static_cast<HX_BLOCK*>(candidate->get_phys_root())
                              : static_cast<HX_BLOCK*>(candidate->get_log_root());
    const HX_BLOCK* other = physical ? static_cast<HX_BLOCK*>(candidate->get_log_root())
                                     : static_cast<HX_BLOCK*>(candidate->get_phys_root());
    UT_BLIST_ITER<HX_MAPSIGNAL>* maps = candidate->create_mapsignal_iter();
    const bool has_maps = maps->l_next() != nullptr;
    candidate->delete_mapsignal_iter(maps);
    if (root == nullptr || other != nullptr || has_maps || root->child_count() == 0 ||
        (!omit_user_ && root->get_user()) || has_props(candidate))
        return false;
    return same_section_text(section->get_design(), section, candidate, root);
}

// Whether block `a` of `owner_a` and block `b` of `owner_b`, each written as
// a section, give the same text; false when either cannot be written.
bool VX_WRITER::same_section_text(HX_DESIGN* owner_a, HX_BLOCK* a, HX_DESIGN* owner_b,
                                  HX_BLOCK* b) {
    const SCRATCH_FILE first, second;
    return first.file != nullptr && second.file != nullptr &&
           write_scratch_section(first.fd(), owner_a, a) &&
           write_scratch_section(second.fd(), owner_b, b) && same_bytes(first.fd(), second.fd());
}

// Writes the section of `block` of design `owner` (with its own sections
// first) into `fd`, leaving the state of the text being written as it was.
bool VX_WRITER::write_scratch_section(int fd, HX_DESIGN* owner, HX_BLOCK* block) {
    const int copy = ::dup(fd);
    if (copy < 0) return false;
    Port::Stream stream(Port::ACCESS_WRITE, std::size_t{1} << 16);
    stream.attach(copy, "", true);
    // What the text being written keeps, put back however the section ends.
    struct SAVED {
        VX_WRITER& writer;
        Port::Stream* stream;
        HX_DESIGN* design;
        int32_t column;
        int16_t indent;
        uint32_t constructs;
        uint32_t unreadable;
        Progress progress;
        ~SAVED() {
            writer.used_ = 0;  // a section left unfinished by an exception
            writer.out_ = stream;
            writer.design_ = design;
            writer.column_ = column;
            writer.indent_ = indent;
            writer.constructs_written_ = constructs;
            writer.unreadable_names_ = unreadable;
            writer.progress_fn_ = progress;
            writer.scratch_write_ = false;
            writer.scratch_top_ = nullptr;
        }
    } const saved{
        *this,       out_, design_, column_, indent_, constructs_written_, unreadable_names_,
        progress_fn_};
    drain();  // what is buffered belongs to the text being written
    out_ = &stream;
    design_ = owner;
    column_ = 0;
    indent_ = 0;
    progress_fn_ = nullptr;
    scratch_write_ = true;
    scratch_top_ = block;
    traverse(block, block->is_physical());
    drain();
    return stream.flush() && !stream.failed();
}
