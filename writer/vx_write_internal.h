// What the writer's source files share. Not part of the library's interface.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "hx_design.h"
#include "port_msg.h"
#include "ut_str.h"
#include "vx_text.h"

/// Message object of the writer's reports on what it writes.
inline Port_MsgManData vx_write_msg(int line) {
    return Port_MsgManData::createObject("Quorra", "basvxwrite", line, "$Revision: 1.3 $");
}

/// Message object of the writer's reports on the file as a whole.
inline Port_MsgManData vx_write_file_msg(int line) {
    return Port_MsgManData::createObject("Quorra", "../s/basvrxwrite", line, "$Revision: 1.1 $");
}

/// Appends "OBJ_$" and the identity in lower-case hexadecimal.
void vx_append_invented(std::string& out, uint32_t identity);
/// Appends a signed decimal number.
void vx_append_int(std::string& out, long long value);

/// The block sits directly in a root.
inline bool sits_in_root(const HX_BLOCK* block) {
    const HX_BLOCK* parent = block->get_parent();
    return parent != nullptr && parent->get_parent() == nullptr;
}

/// A block directly in a root and named like that root would be taken for
/// the root itself where its label names it.
inline bool named_like_its_root(const HX_BLOCK* block, const char* plain) {
    return sits_in_root(block) && UT_STR::Compare(plain, block->get_parent()->get_name()) == 0;
}
