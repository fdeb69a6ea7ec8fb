/*
 * Turns the linked lists of a scan delivery into flat SDumpRecords, and those into JSON text.
 * ForEachDumpRecord picks a branch by the delivery's scan type, fills the fields through a
 * FieldList and hands the record to the caller's visitor; DumpJsonLine writes such a record
 * through AppendFields and AppendJsonString. The two halves meet in SDumpField: its Kind decides
 * how the value is written and which getter answers for it. A walk for the deleted flags runs the
 * same branches with the field lists left empty. No state is kept between calls.
 */
#include "RecordDump.h"

#include <cstdio>

#include "CAddressBook.h"
#include "CBookMark.h"
#include "CCalendar.h"
#include "CCallHistory.h"
#include "CMemo.h"
#include "CReminder.h"
#include "CSMS.h"
#include "CWxSMS.h"
#include "ParserRecords.h"

namespace {

using EKind = SDumpField::EKind;

// Adds named fields to a list; adds nothing when it has no list (a walk for the deleted flags only).
class FieldList {
public:
    // The list is borrowed and must outlive this object.
    explicit FieldList(std::vector<SDumpField>* out) : Out(out) {}
    // Lets a caller skip work that is only needed to build a value; the adding methods can be
    // called without asking.
    bool On() const { return Out != nullptr; }
    FieldList& Text(const char* name, std::string_view value) { return Add(name, EKind::Text, value, 0); }
    FieldList& Int(const char* name, int64_t value) { return Add(name, EKind::Int, {}, value); }
    FieldList& Bool(const char* name, bool value) { return Add(name, EKind::Bool, {}, value ? 1 : 0); }
    // AppendFields writes this text without quotes or escapes, so it has to be complete JSON
    // already.
    FieldList& Json(const char* name, std::string_view json) { return Add(name, EKind::Json, json, 0); }

private:
    // Returns the object itself so that calls chain. A chain may also start on a temporary
    // FieldList, which lives until the end of the whole expression.
    FieldList& Add(const char* name, EKind kind, std::string_view text, int64_t value)
    {
        // The caller's arguments have been evaluated by now even when nothing is added, so costly
        // ones belong behind On().
        if (!Out) return *this;
        SDumpField f;
        f.Name = name;
        f.Kind = kind;
        // Copies the viewed bytes, so the field stays valid after the delivered list is gone.
        f.Text = text;
        f.Int = value;
        Out->push_back(std::move(f));
        return *this;
    }
    std::vector<SDumpField>* Out;
};

// Puts a comma before each field, the first included. DumpJsonLine can therefore append the result
// straight after its own members, and ObjectOf turns the first comma into the opening brace.
void AppendFields(std::string& out, const std::vector<SDumpField>& fields)
{
    for (const SDumpField& f : fields) {
        out += ',';
        AppendJsonString(out, f.Name);
        out += ':';
        switch (f.Kind) {
        case EKind::Text: AppendJsonString(out, f.Text); break;
        case EKind::Int: out += std::to_string(f.Int); break;
        case EKind::Bool: out += f.Int ? "true" : "false"; break;
        case EKind::Json: out += f.Text; break;
        }
    }
}

// Two Int fields a and b come back from AppendFields as ,"a":1,"b":2 and leave here as
// {"a":1,"b":2}.
std::string ObjectOf(const std::vector<SDumpField>& fields)
{
    std::string out;
    AppendFields(out, fields);
    // With no fields there is no leading comma to overwrite.
    if (out.empty()) return "{}";
    out[0] = '{';
    return out + '}';
}

void AddProfile(FieldList& f, const SWxProfile& p)
{
    f.Text("UserName", p.UserName)
        .Text("Alias", p.Alias)
        .Text("NickName", p.NickName)
        .Text("Remark", p.Remark)
        .Text("Region", p.Region)
        .Text("Sign", p.Sign)
        .Text("HeadImgUrl", p.HeadImgUrl)
        .Text("Phones", p.Phones);
}

// A WeChat contact's own fields (members as one nested array of the same fields).
void AddWxContact(FieldList& f, const SWxContact& c)
{
    // The contact's own deleted flag is not added here, because callers keep it in different
    // places: in the record, in the partner's fields or in the member's object.
    f.Int("AccountIndex", c.AccountIndex).Int("Type", c.Type);
    AddProfile(f, c);
    if (c.Parent) f.Text("ParentUserName", c.Parent->UserName);
    // Building the members' text is the costly part, so a walk without fields skips it. A contact
    // without members gets no Members field at all, not an empty array.
    if (f.On() && c.Members.GetHead()) {
        std::string members = "[";
        for (const SWxContact* m = c.Members.GetHead(); m; m = m->Next) {
            // Each member gets a list of its own, which becomes one object of the array.
            std::vector<SDumpField> fields;
            FieldList member(&fields);
            member.Bool("Deleted", m->Deleted);
            // Recursion: a member that has members itself would carry a nested array in the same
            // way.
            AddWxContact(member, *m);
            // The text is longer than the opening bracket once a first member has been written, so
            // the comma falls between members only.
            if (members.size() > 1) members += ',';
            members += ObjectOf(fields);
        }
        f.Json("Members", members + "]");
    }
}

// Adds one chat message: the sender as the message's own methods answer it, and the rest from the
// message and its details.
void AddWxMessage(FieldList& f, const SWxChatSMS& m)
{
    const SWxMessageDetails& d = m.Details();
    f.Int("AccountIndex", m.AccountIndex)
        .Int("Type", m.Type)
        .Bool("FromMe", m.FromMe)
        .Int("CreateTime", m.CreateTime)
        .Text("SenderWxId", m.SenderWxId())
        .Text("SenderName", m.SenderName())
        .Text("SenderHeadImgUrl", m.SenderHeadImgUrl())
        .Text("Content", m.Content)
        .Text("ResourcesFile", d.ResourcesFile)
        .Text("UrlTitle", d.UrlTitle)
        .Text("Url", d.Url)
        .Text("UrlDes", d.UrlDes)
        .Text("UrlImage", d.UrlImage)
        .Bool("IsVoice", d.IsVoice)
        .Int("CallSeconds", d.CallSeconds)
        .Text("LocationLabel", d.LocationLabel)
        .Text("CardUserName", d.CardUserName)
        .Text("CardNickName", d.CardNickName)
        .Text("CardHeadImgUrl", d.CardHeadImgUrl)
        .Text("EmojiText", d.EmojiText);
}

// Visits a plain list, one fresh record per node. The callback adds the node's fields and returns
// its deleted flag, so that one function per type gives both. It runs for flag-only walks too,
// with a FieldList that drops what it is given.
template <typename T, typename F>
void Walk(const T* first, EScanType type, const std::function<void(const SDumpRecord&)>& visit, bool withFields,
          F fields)
{
    for (auto* r = first; r; r = r->Next) {
        SDumpRecord record;
        record.Type = type;
        FieldList f(withFields ? &record.Fields : nullptr);
        record.Deleted = fields(*r, f);
        visit(record);
    }
}

// The UTF-8 sequence at s[i]: its length when well-formed (valid set); otherwise the length of
// the invalid piece to replace, the lead byte and the continuation bytes that could still have
// followed it (so that one maximal invalid sequence gives one replacement character).
size_t Utf8Sequence(std::string_view s, size_t i, bool& valid)
{
    // Reads bytes as unsigned: a plain char may be negative and would fail the range tests below.
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    valid = c < 0x80;
    if (valid) return 1;
    size_t n;
    unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
    // C0 and C1 are left out because they could only start overlong forms of ASCII characters.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) lo = 0xA0;       // no overlong forms
        else if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        else if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        // A stray continuation byte, or a lead byte no well-formed sequence starts with, is an
        // invalid piece of one byte.
        return 1;
    }
    // Counts the bytes that fit. E2 82 41 stops at k = 2 of 3, so the two bytes make one invalid
    // piece and the 41 is read next as a letter. ED A0 80 stops at k = 1, because A0 lies above
    // the bound 9F; A0 and 80 then count as a piece each, which makes three.
    size_t k = 1;
    if (i + k < s.size() && b(i + k) >= lo && b(i + k) <= hi) {
        ++k;
        while (k < n && i + k < s.size() && (b(i + k) & 0xC0) == 0x80) ++k;
    }
    valid = k == n;
    return k;
}

}  // namespace

// Fields win over Partner. In a WeChat chat both hold Type and AccountIndex, and the message's are
// found. For an SMS, Deleted finds the partner's flag; the message's own flag is the record's
// Deleted member.
const SDumpField* SDumpRecord::Find(std::string_view name) const
{
    for (const SDumpField& f : Fields)
        if (f.Name == name) return &f;
    for (const SDumpField& f : Partner)
        if (f.Name == name) return &f;
    return nullptr;
}

std::string SDumpRecord::TextOf(std::string_view name) const
{
    const SDumpField* f = Find(name);
    // A Json field counts as no text here, so the members of a chat room are not returned.
    return f && f->Kind == EKind::Text ? f->Text : std::string();
}

int64_t SDumpRecord::IntOf(std::string_view name) const
{
    const SDumpField* f = Find(name);
    // A Bool field answers 1 or 0.
    return f && (f->Kind == EKind::Int || f->Kind == EKind::Bool) ? f->Int : 0;
}

// The visitor gets a reference to a record that is reused or destroyed after the call, so it must
// copy what it wants to keep. Conversations without messages give no record.
void ForEachDumpRecord(const ScanDelivery& delivery, const std::function<void(const SDumpRecord&)>& visit,
                       EDumpDetail detail)
{
    const bool withFields = detail == EDumpDetail::Fields;
    const EScanType type = CodeOf(delivery);
    switch (type) {
    case SCANTYPE_NONE: return;
    case SCANTYPE_SMS:
        for (auto* h = FirstOf<SCANTYPE_SMS>(delivery); h; h = h->Next) {
            // One record serves the whole conversation: the partner is filled in once and stays
            // while the messages change.
            SDumpRecord record;
            record.Type = type;
            record.HasPartner = true;
            FieldList(withFields ? &record.Partner : nullptr)
                .Bool("Deleted", h->Deleted)
                .Text("Phone", h->Phone)
                .Text("Name", h->Name)
                .Int("HandleId", h->HandleId);
            for (const SSMSItem* m = h->Messages.GetHead(); m; m = m->Next) {
                record.Deleted = m->Deleted;
                // Without this the fields of the earlier messages would pile up in the record.
                record.Fields.clear();
                FieldList(withFields ? &record.Fields : nullptr)
                    .Bool("FromMe", m->FromMe)
                    .Text("Text", m->Text)
                    .Int("Date", m->Date);
                visit(record);
            }
        }
        return;
    case SCANTYPE_WXCHAT:
        for (auto* c = FirstOf<SCANTYPE_WXCHAT>(delivery); c; c = c->Next) {
            SDumpRecord record;
            record.Type = type;
            record.HasPartner = true;
            FieldList partner(withFields ? &record.Partner : nullptr);
            // The conversation and its contact have separate flags, so the conversation's goes
            // under a name of its own.
            partner.Bool("ConversationDeleted", c->Deleted);
            if (c->Contact) {
                partner.Bool("Deleted", c->Contact->Deleted);
                AddWxContact(partner, *c->Contact);
            }
            for (const SWxChatSMS* m = c->Messages.GetHead(); m; m = m->Next) {
                record.Deleted = m->Deleted;
                record.Fields.clear();
                FieldList f(withFields ? &record.Fields : nullptr);
                AddWxMessage(f, *m);
                visit(record);
            }
        }
        return;
    case SCANTYPE_CALL:
        Walk<SCallLog>(FirstOf<SCANTYPE_CALL>(delivery), type, visit, withFields, [](const SCallLog& r, FieldList& f) {
            f.Bool("Outgoing", r.Outgoing)
                .Text("Phone", r.Phone)
                .Text("Name", r.Name)
                .Int("Date", r.Date)
                .Int("Duration", r.Duration);
            return r.Deleted;
        });
        return;
    case SCANTYPE_CONTACT:
        Walk<SContact>(FirstOf<SCANTYPE_CONTACT>(delivery), type, visit, withFields,
                       [](const SContact& r, FieldList& f) {
                           f.Text("Phone", r.Phone)
                               .Text("Name", r.Name)
                               .Text("Organization", r.Organization)
                               .Text("Email", r.Email)
                               .Text("ImagePath", r.ImagePath);
                           return r.Deleted;
                       });
        return;
    case SCANTYPE_SAFARI:
        Walk<SBookMark>(FirstOf<SCANTYPE_SAFARI>(delivery), type, visit, withFields,
                        [](const SBookMark& r, FieldList& f) {
                            f.Text("Title", r.Title).Text("Url", r.Url);
                            return r.Deleted;
                        });
        return;
    case SCANTYPE_REMINDER:
        Walk<SReminder>(FirstOf<SCANTYPE_REMINDER>(delivery), type, visit, withFields,
                        [](const SReminder& r, FieldList& f) {
                            f.Text("Title", r.Title)
                                .Text("Notes", r.Notes)
                                .Text("ListName", r.ListName)
                                .Text("Location", r.Location)
                                .Int("Priority", r.Priority)
                                .Bool("Completed", r.Completed)
                                .Int("Date", r.Date);
                            return r.Deleted;
                        });
        return;
    case SCANTYPE_NOTE:
        Walk<SMemo>(FirstOf<SCANTYPE_NOTE>(delivery), type, visit, withFields, [](const SMemo& r, FieldList& f) {
            f.Text("Title", r.Title).Text("Content", r.Content).Int("Time", r.Time);
            return r.Deleted;
        });
        return;
    case SCANTYPE_CALENDAR:
        Walk<SCalendar>(FirstOf<SCANTYPE_CALENDAR>(delivery), type, visit, withFields,
                        [](const SCalendar& r, FieldList& f) {
                            f.Text("Title", r.Title)
                                .Text("Content", r.Content)
                                .Text("Location", r.Location)
                                .Int("StartTime", r.StartTime)
                                .Int("EndTime", r.EndTime);
                            return r.Deleted;
                        });
        return;
    case SCANTYPE_WXCONTACT:
        for (auto* c = FirstOf<SCANTYPE_WXCONTACT>(delivery); c; c = c->Next) {
            SDumpRecord record;
            record.Type = type;
            // AddWxContact leaves out the contact's own flag, so it is set on the record here.
            record.Deleted = c->Deleted;
            FieldList f(withFields ? &record.Fields : nullptr);
            AddWxContact(f, *c);
            visit(record);
        }
        return;
    default:  // media files, listed from the manifest
        // Every remaining code lands here. The delivery is a variant, and the generic lambda is
        // compiled for each of its alternatives, hence the compile-time tests: an alternative
        // without a First, or with another record type, compiles to nothing.
        std::visit(
            [&](const auto& list) {
                if constexpr (requires { list.First; }) {
                    if constexpr (std::is_same_v<typename std::decay_t<decltype(list)>::Record, SMediaFile>) {
                        Walk<SMediaFile>(list.First, type, visit, withFields, [](const SMediaFile& r, FieldList& f) {
                            f.Int("Kind", r.Kind)
                                .Text("Date", r.Date)
                                .Text("BackUpName", r.BackUpName)
                                .Text("ShowName", r.ShowName);
                            // Media records are reported as not deleted in every case.
                            return false;
                        });
                    }
                }
            },
            delivery);
        return;
    }
}

// The type and deleted flag come first, then the record's fields at the same level, and the
// partner as a nested object.
std::string DumpJsonLine(const SDumpRecord& record)
{
    std::string out = "{\"type\":";
    AppendJsonString(out, ScanTypeName(record.Type));
    out += ",\"deleted\":";
    out += record.Deleted ? "true" : "false";
    AppendFields(out, record.Fields);
    if (record.HasPartner) {
        out += ",\"Partner\":";
        // A partner without any field is written as null, as after a walk for the flags only.
        out += record.Partner.empty() ? std::string("null") : ObjectOf(record.Partner);
    }
    return out + '}';
}

void AppendJsonString(std::string& out, std::string_view text)
{
    out += '"';
    size_t i = 0;
    while (i < text.size()) {
        // Unsigned, so that bytes from 0x80 up compare as such and the control test below does not
        // catch them.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            bool valid = false;
            const size_t n = Utf8Sequence(text, i, valid);
            if (valid) out.append(text.substr(i, n));
            else out += "\xEF\xBF\xBD";  // U+FFFD
            // Moves past the whole sequence or the whole invalid piece; n is at least 1, so the
            // loop goes on.
            i += n;
            continue;
        }
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
        ++i;
    }
    out += '"';
}
