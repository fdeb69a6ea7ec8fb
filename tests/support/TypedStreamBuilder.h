#pragma once
// Archives in the typedstream layout for tests and benchmarks: the "attributedBody" of a message
// as the phone writes it, and a writer to make damaged or unusual ones.
//
//   Blob body = typedstream::AttributedBody("see you at 8 🙂");
//   db.Insert("message", {{"text", DbValue()}, {"attributedBody", body}, ...});
//
// The writer keeps the two tables of the format (shared strings; objects and classes) and writes
// references to entries met before, as the archiver does.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "DbBuilder.h"

namespace typedstream {

class CWriter {
public:
    explicit CWriter(bool bigEndian = false) : BigEndian(bigEndian) {}

    // Version 4, the signature of the byte order, system version 1000.
    CWriter& Header();
    // A number: one byte from -110 to 127, else 0x81/0x82/0x83 and 2, 4 or 8 bytes.
    CWriter& Number(int64_t v);
    // A shared string: a reference when the table holds it, else new.
    CWriter& Shared(std::string_view s);
    // A new object of a class whose chain is `chain` (the class first, NSObject last); classes
    // met before are written as references.
    CWriter& NewObject(const std::vector<std::pair<std::string, int>>& chain);
    CWriter& EndObject();
    CWriter& Nil();
    // A "+" value: its length and bytes (length may differ from the bytes' for damaged blobs).
    CWriter& Bytes(std::string_view bytes, int64_t length = -1);
    CWriter& Raw(std::initializer_list<uint8_t> bytes);

    const Blob& Data() const { return Out; }

private:
    void Fixed(uint64_t v, int n);
    bool BigEndian;
    Blob Out;
    std::vector<std::string> Strings;
    std::vector<std::string> Classes;  // by entry of the object table ("" for objects)
};

// The attributedBody of a message: an NSMutableAttributedString (or NSAttributedString) of the
// text with the message-part attribute over all of it, as the messages app archives it.
Blob AttributedBody(const std::string& text, bool mutableString = true, bool bigEndian = false);

// The length of a text in UTF-16 units (the attribute run's length).
int64_t Utf16Length(std::string_view utf8);

}  // namespace typedstream
