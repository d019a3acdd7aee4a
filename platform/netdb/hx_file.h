// Binary design (.hxb) and library (.hxl) files. Private to the database.
//
// All integers are little-endian and fixed-width. A file is a 32-byte header
// followed by the body:
//
//   header   magic[8]     "\x89HXDSGN\n" (design) or "\x89HXLIBR\n" (library)
//            u32 checksum CRC-32C of every byte after this field (offset 12 on)
//            u32 version  format version (kFormatVersion)
//            u64 body     byte count of the body
//            u64 reserved 0
//
// The header's layout is the same in every version, so that a newer file is
// recognised as such; tools that read only version 1 refuse a version 2
// file as written by a newer version. The body of a design file is one
// design record; that of a library file is
//
//   library  string name, u8 case sense, u8 flags, u32 design count,
//            design records, u32 alias count, (string alias, u32 design)*
//
// followed in both kinds by the property section. Version 2, written today,
// is laid out so that a reader makes each object once: pin names sit in a
// table ahead of the pins that use them, signals come without networks,
// and each network lists its members, so that no network is made and then
// joined. The records:
//
//   string   u32 length (0xFFFFFFFF: absent name), the bytes, a 0 byte
//   text     the bytes and a 0 byte (no length; no 0 byte inside); empty
//            for an absent name, which the record's flag NONAME marks
//   design   string name, u8 flags, u32 last tag handed out, u32 block
//            count, u32 signal count, u32 network count;
//            u32 count, pin names (text each; ids from 1 in this order);
//            blocks; signals; networks;
//            u32 count, map signals; u32 count, physical parent lists
//   block    u8 kind flags, u8 user flag, u8 primitive type, u8 flags,
//            u16 width (primitive) or pin count (plain block),
//            u32 parent (index + 1; 0: a root), text name, then one pin
//            record per pin
//   pin      u8 flags, u8 direction, u8 map inversion, u8 inversion,
//            u32 pin name id (0: none) when flag NAMED is set (else the pin
//            keeps the name it was made with: none, or the primitive's)
//   signal   u32 owner (block index + 1; 0: a global signal), u8 flags,
//            text name, u32 count, connections (u32 block, u16 pin); the
//            top bit of the block marks a global signal on a pin's inner
//            side (merge_signals puts it there)
//   network  u32 tag, u32 highest signal, u8 flags, u32 count, u32 signal
//            per member in the order of the network's ring
//   map sig. u32 physical block, u16 pin, u8 flags, string name,
//            u32 count, further connections (u32 logical block, u16 pin)
//   parents  u32 physical block, u32 count, u32 logical block*
//
// Version 1 differs in the design record only: string name, u8 flags, u32
// last tag, u32 count, blocks; u32 count, signals; u32 count, networks; map
// signals and parents as above. Names are strings (no NONAME flag), a NAMED
// pin has its name as a string, and networks are (tag, highest signal,
// flags) without members: the reader makes them from the connections.
//
// Blocks, a block's signals, the global signals, networks and map signals
// are listed in the database's own orders and numbered from 0 in file order
// (signals: globals first, then each block's). Network records come in the
// design's network order and give each network its tag and highest signal.
//
// Records whose flag PROPS is set own properties. The property section lists
// them in file order (the library, then per design: the design, each block
// followed by its pins, signals, networks, map signals), each as
//
//   u32 count, (string name, u8 kind, value)*
//
// with values: flag none; integer u32; float u64 (IEEE bits); string,
// parameter and timing string a string; timing u32 min, u32 max, u32 unit;
// pin reference the same followed by u16 pin, u32 edge, u8 inverted; object
// u8 kind (0 none, 1 library, 2 design, 3 block, 4 pin, 5 signal,
// 6 network, 7 map signal), u32 design, u32 index, u16 pin. An object that
// is not part of the file (another library, say) is written as none.
//
// Reading checks the header, then the checksum over the whole content, and
// only then builds into objects that belong to the reader until everything
// has been read: blocks and connections through the database's own
// operations, signals and networks (version 2) directly from their records. Every count is
// checked against the bytes left before anything is allocated, so memory
// stays within a small multiple of the file's size. The pages of a file read
// whole go back to the system as they are decoded; those of a design file
// become chunks of the design's objects instead, sparing the system the
// clearing of fresh pages.
//
// Writing streams: the body goes to the file through a buffer of a
// megabyte as it is encoded, and the header, which holds the body's size and
// checksum, is written last into place. An output that cannot seek (a pipe,
// a device) gets the body encoded twice, once to learn the header.
//
// A progress callback, when installed, hears how far a read or write has
// come, in bytes of the file: a read reports the bytes decoded once the file
// is in memory, a write the bytes handed to the file (total 0 until the
// file's size is known, as it is at the end or when encoded twice). Reports
// come per chunk (thousands of records, or megabytes), never per record, and
// `done` never decreases within one read or write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "hx_types.h"

class HX_DESIGN;
class HX_LIBRARY;
class UT_PAGE_BYTES;
class UT_PTRFILE;

/// `done` of `total` bytes of the file being read or written.
using HX_FILE_PROGRESS_FN = void (*)(void* context, uint64_t done, uint64_t total);

class HX_FILE_IO {
  public:
    static constexpr uint32_t kFormatVersion = 2;
    static constexpr std::size_t kHeaderSize = 32;

    /// CRC-32C (Castagnoli polynomial) of `size` bytes, continuing `crc`.
    static uint32_t checksum(const void* data, std::size_t size, uint32_t crc = 0);
    /// The same without the processor's CRC instructions.
    static uint32_t checksum_portable(const void* data, std::size_t size, uint32_t crc = 0);
    /// The checksum of two runs of bytes one after the other, from the
    /// checksum of each and the size of the second.
    static uint32_t checksum_join(uint32_t first, uint32_t second, uint64_t second_size);

    /// The whole file for a design or a library.
    static std::string encode(const HX_DESIGN& design);
    static std::string encode(const HX_LIBRARY& library);

    /// Reads file bytes of the kind `expected`. A design comes in a library
    /// of its own, named after it. Null on refusal, with `reason` set to a
    /// text such as "corrupt (checksum mismatch)".
    /// With `discard_read` set, the pages of a buffer from UT_PAGES::buffer
    /// go back to the system as they are decoded (for a caller that needs
    /// the bytes no longer): the file and the design then do not both fill
    /// memory at their largest.
    static std::unique_ptr<HX_LIBRARY> decode(const void* data, std::size_t size,
                                              HX_FILE_TYPE expected, std::string& reason,
                                              bool discard_read = false);

    /// The same for a whole file in `buffer`, whose pages are given back as
    /// they are decoded; a design file's design may take them for its
    /// objects instead, and then the buffer itself (which `buffer` no
    /// longer holds).
    static std::unique_ptr<HX_LIBRARY> decode(std::unique_ptr<UT_PAGE_BYTES>& buffer,
                                              HX_FILE_TYPE expected, std::string& reason);

    /// The kind that the first bytes of a file announce.
    static HX_FILE_TYPE kind_of(const void* data, std::size_t size);

    // The environment's file operations (see HX_ENVIRONMENT).
    static HX_FILE_TYPE peek_type(UT_PTRFILE* file);
    static std::unique_ptr<HX_LIBRARY> read(UT_PTRFILE* file, HX_FILE_TYPE expected, bool quiet);
    static bool write(UT_PTRFILE* file, const HX_DESIGN& design);
    static bool write(UT_PTRFILE* file, const HX_LIBRARY& library);

    /// Installs the process-wide progress callback, heard by decode (and so
    /// read) and write; a null `fn` removes it.
    static void set_progress(HX_FILE_PROGRESS_FN fn, void* context);

  private:
    class ConnBatch;
    class Encoder;
    class Decoder;

    static std::unique_ptr<HX_LIBRARY> decode(const void* data, std::size_t size,
                                              HX_FILE_TYPE expected, std::string& reason,
                                              bool discard_read,
                                              std::unique_ptr<UT_PAGE_BYTES>* buffer);
    static bool writable(const UT_PTRFILE* file);
    template <class Item>
    static std::string encode_whole(const Item& item);
    template <class Item>
    static bool write_streamed(UT_PTRFILE* file, const Item& item);
    template <class Item>
    static bool write_header_last(UT_PTRFILE* file, const Item& item);
    template <class Item>
    static bool write_twice(UT_PTRFILE* file, const Item& item);
    static bool refuse(UT_PTRFILE* file, const std::string& why);
};
