#pragma once
// Reading the "typedstream" archives of the old (non-keyed) object archiver, in which the message
// database keeps the text of a message as an archived attributed string (the column
// "attributedBody"; since iOS 16 often the only place a message's text is kept).
//
// The layout, as far as it is read here:
//   stream   := version byte (4), signature (a length byte and "streamtyped" for little-endian
//               numbers or "typedstream" for big-endian ones), system version (a number),
//               then groups of values, each group led by its type string: "@" an object,
//               "i" an int, "+" a run of bytes, "iI" two ints, ...
//   number   := one byte -110..127 (signed) as it is, or 0x81 and 2 bytes, 0x82 and 4 bytes,
//               0x83 and 8 bytes
//   string   := 0x84 (new) and a number of bytes and the bytes, added to the table of shared
//               strings (type strings and class names); 0x85 nil; otherwise a number n (read
//               from that byte on) names entry n + 110 of the table: 0x92 (-110) the first
//   object   := 0x84 (new; it takes the next entry of the object table), its class, then its
//               groups of values up to 0x86 (end of object); 0x85 nil; or a reference into the
//               object table as for strings
//   class    := 0x84 (new; the next entry of the object table), the class name (a string), its
//               version (a number), then its superclass (a class; 0x85 ends the chain); or a
//               reference to a class met before
// An archived NSAttributedString starts "@" <object of class ...NSAttributedString> and its first
// group is "@" <object of class ...NSString>, whose first group is "+" <the text as UTF-8>.
//
// Every read is bounded by the blob; class chains are followed without recursion and at most
// kMaxClassChain steps. A blob that is damaged or hostile gives no text; one that is cut short
// inside the text gives the whole characters before the cut, never a byte past the blob.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

enum class ETypedText {
    None,   // no text: not a typedstream, not an attributed string, damaged before the text
    Whole,  // the whole text
    Cut,    // the blob ends inside the text, or the text holds bytes that are not UTF-8 text (a NUL
            // or a broken sequence): text holds the whole UTF-8 characters before that point
};

// The text of the attributed string archived in blob (see above). text is "" unless the answer is
// Whole or Cut; a Cut answer may still leave text empty (cut before the first whole character).
ETypedText AttributedStringText(std::string_view blob, std::string& text);

// How many classes a chain may hold (an object's class and its superclasses).
constexpr size_t kMaxClassChain = 32;
