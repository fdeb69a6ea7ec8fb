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
    CWriter& Raw(const Blob& bytes);
    // The entry the next object or class takes in the object table, and a reference to one.
    int64_t NextEntry() const { return static_cast<int64_t>(Classes.size()); }
    CWriter& Reference(int64_t entry) { return Number(entry - 110); }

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

// The forms of "attributedBody" the messages app writes, each the text with the attributes of
// one kind of message; all but Plain carry more after the run over the text's start.
enum class EBodyForm {
    Plain,       // one run over the whole text: the message part (AttributedBody)
    Runs,        // several runs: a mention, bold and a writing direction, a dictionary named again
    Link,        // a run of a link: the address (NSURL) and the data detector's result (NSData)
    Detected,    // a detected phone number and date: each with the detector's result (NSData)
    Attachment,  // the text's first character (an attachment's place, U+FFFC) with its transfer's
                 // GUID, name and size, then the rest (its caption)
    Trailing,    // the attributed string followed by a further object (the archive's second root)
};
constexpr EBodyForm kBodyForms[] = {EBodyForm::Plain,    EBodyForm::Runs,       EBodyForm::Link,
                                    EBodyForm::Detected, EBodyForm::Attachment, EBodyForm::Trailing};

// The attributedBody of a message in one of the forms; salt varies the GUIDs and the detector's
// bytes. Each keeps the whole text as the archived string.
Blob AttributedBodyOf(const std::string& text, EBodyForm form, uint64_t salt = 0);

// The length of a text in UTF-16 units (the attribute run's length).
int64_t Utf16Length(std::string_view utf8);

}  // namespace typedstream
