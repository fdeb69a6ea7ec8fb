#pragma once
// The text of a note, out of the two forms in which the Notes database keeps a note's body:
//   - "NoteStore.sqlite" (ZICNOTEDATA.ZDATA): a gzip member whose inflated bytes are a message of
//     length-delimited fields; the note's text is the string field 2 of the note (field 3) of the
//     document (field 2) of the outer message;
//   - "notes.sqlite" (ZNOTEBODY.ZCONTENT): an HTML fragment.
// Neither touches a database; both are pure functions of their input.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// The most a note body may inflate to. A body that inflates further is cut here.
constexpr size_t kMaxNoteBodyBytes = size_t(64) << 20;

// Inflates the deflate stream of a gzip member into out (replaced). The gzip header is 10 bytes,
// followed by the optional extra field, name, comment and header CRC its flags announce; the
// trailer is not read. The output grows as needed up to maxOut bytes and is cut there. A stream
// that stops before its end marker keeps what was inflated. False for an input too short for its
// header or a corrupt stream. inflated, when given, receives the bytes inflated before the stream
// ended, failed or reached the cap: below maxOut, the same call with any larger cap answers the
// same.
bool GzipDecompress(const uint8_t* in, size_t inLength, std::string& out, size_t maxOut = kMaxNoteBodyBytes,
                    size_t* inflated = nullptr);

// The note's text out of a ZDATA value: inflated, then the nested fields walked down to the text
// (cut at a NUL byte). False when the value does not inflate or holds no note text.
// The inflated bytes are cut at maxInflated (a body cut inside its text gives false). inflated as
// for GzipDecompress: below min(maxInflated, kMaxNoteBodyBytes) any larger cap answers the same.
bool DecodeNoteData(const uint8_t* data, size_t length, std::string& text, size_t maxInflated = kMaxNoteBodyBytes,
                    size_t* inflated = nullptr);

// The same, the text handed to take (only when found) while the bytes it lies in are held: the
// caller copies it where it is to stay, without a string of its own in between.
bool DecodeNoteData(const uint8_t* data, size_t length, const std::function<void(std::string_view)>& take,
                    size_t maxInflated = kMaxNoteBodyBytes, size_t* inflated = nullptr);

// The text out of the walk alone, for bytes already inflated.
bool FindNoteText(const uint8_t* data, size_t length, std::string& text);

// The plain text of an old-style HTML body. The text before the first "<div>" is kept as it
// stands and followed by a line feed; behind it every "<div>" is dropped, "</div>" and "<br>"
// become line feeds and "&nbsp;" a space, and leading line feeds are removed. A fragment without
// "<div>" gets the same replacements over its whole length. Other markup stays as it is.
std::string HtmlToText(std::string_view html);

// Whether a note's text reads as text: well-formed UTF-8 without control characters other than
// tab, line feed and carriage return. The app never stores anything else, so a carved body that
// fails had bytes of its row overwritten.
bool IsIntactNoteText(std::string_view text);
