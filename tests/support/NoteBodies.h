#pragma once
// Note bodies as the Notes app stores them, for test databases:
//   - NoteStoreBody(text): the gzip member of ZICNOTEDATA.ZDATA: a message whose field 2 is the
//     document (version fields, then the note as field 3), the note holding the text as field 2,
//     two small version records and one attribute run per line of the text. Every length is a
//     base-128 varint, so the nested lengths take 1, 2 or 3 bytes as the text grows.
//   - Gzip(bytes): a gzip member as the device writes it (header 1F 8B 08 00 00000000 00 03).

#include <string>

#include "DbBuilder.h"

namespace notebody {

// The inflated message of a note with that text.
Blob NoteMessage(const std::string& text);
// A gzip member of data at zlib's default level (header flags 0, mtime 0, OS 3).
Blob Gzip(const Blob& data);
// The stored ZDATA of a note with that text: Gzip(NoteMessage(text)).
Blob NoteStoreBody(const std::string& text);

// Protocol-buffer pieces, for bodies of other shapes.
Blob Varint(uint64_t v);
Blob VarintField(uint64_t field, uint64_t value);
Blob BytesField(uint64_t field, const Blob& content);
Blob BytesField(uint64_t field, const std::string& content);
Blob Cat(std::initializer_list<Blob> parts);

}  // namespace notebody
