// CWxSMS: the message of one row. Who sent it, what kind of message it is, and the fields the chat
// view draws for that kind; attachments are named by their device path relative to the account's
// folder, made only of the conversation's digest and the message's number.

#include <memory>

#include "CWxSMS.h"
#include "WxMessageText.h"

namespace {

const std::string& DisplayName(const SWxContact& c) { return c.Remark.empty() ? c.NickName : c.Remark; }

const std::string kNone;

// The sender record of contact c, named id (its user name, or the name a text gave it).
std::shared_ptr<const SWxSender> ContactSender(CWxSMS::SSenders& senders, const SWxContact& c, const std::string& id)
{
    return senders.Of(&c, id, DisplayName(c), c.HeadImgUrl);
}

// The sender record of the account's own messages.
std::shared_ptr<const SWxSender> AccountSender(CWxSMS::SSenders& senders, const SWxAccount& a)
{
    return senders.Of(&a, a.WxID, a.Account, a.HeadImageUrl);
}

}  // namespace

std::shared_ptr<const SWxSender> CWxSMS::SSenders::Of(const void* source, const std::string& wxId,
                                                      const std::string& name, const std::string& headImgUrl)
{
    const bool idOnly = name.empty() && headImgUrl.empty();
    if (idOnly && wxId.empty()) return nullptr;
    std::shared_ptr<const SWxSender>& slot = idOnly ? ByWxId[wxId] : BySource[source];
    if (!slot || slot->WxId != wxId || slot->Name != name || slot->HeadImgUrl != headImgUrl)
        slot = std::make_shared<const SWxSender>(SWxSender{wxId, name, headImgUrl});
    return slot;
}

bool CWxSMS::SetSender(std::string_view text, size_t& cursor, SWxChatSMS& m, const SWxContact& partner,
                       SSenders& senders)
{
    if (!Ctx.Files) return false;
    if (m.FromMe) {
        if (!Account) return false;
        m.Sender = AccountSender(senders, *Account);
        return true;
    }
    if (partner.Type == WXCONTACT_CHATROOM) {
        size_t prefix = 0;
        const std::string id = wxtext::SenderFromText(text.substr(cursor), prefix);
        cursor += prefix;
        if (id.empty()) return true;
        // A contact of the account (not another chat room) of that name, else the room's member.
        const SWxContact* c = Ctx.FindWxContact(id.c_str(), AccountIndex);
        if (c && c->Type == WXCONTACT_CHATROOM) {
            c = nullptr;
            for (const SWxContact* x = Results.First<SWxContact>(); x && !c; x = x->Next)
                if (x->AccountIndex == AccountIndex && x->Type != WXCONTACT_CHATROOM && x->UserName == id) c = x;
        }
        if (!c) {
            for (const SWxContact* x = partner.Members.GetHead(); x && !c; x = x->Next)
                if (x->UserName == id) c = x;
        }
        m.Sender = c ? ContactSender(senders, *c, id) : senders.Of(nullptr, id, kNone, kNone);
        return true;
    }
    m.Sender = ContactSender(senders, partner, partner.UserName);
    return true;
}

bool CWxSMS::SetSenderFromText(std::string_view text, size_t& cursor, SWxChatSMS& m, const SWxContact& partner,
                               SSenders& senders)
{
    if (!Ctx.Files) return false;
    const std::string_view rest = text.substr(cursor);
    size_t prefix = 0;
    std::string name;
    if (rest.find(":\n") != std::string_view::npos) {
        name = wxtext::SenderFromText(rest, prefix);
    } else if (m.FromMe) {
        if (!Account) return false;
        m.Sender = AccountSender(senders, *Account);
        return true;
    } else {
        name = wxtext::SenderFromText(rest, prefix);
    }
    if (name.empty()) {
        // A partner whose user name the search index told is the sender of what it sent.
        m.Sender = senders.Of(nullptr, partner.UserName, kNone, kNone);
        return true;
    }
    const SWxContact* c = Ctx.FindWxContact(name.c_str(), AccountIndex);
    if (!c) return true;  // not a contact: no sender, and a prefix stays in the text
    m.Sender = ContactSender(senders, *c, name);
    cursor += prefix;
    return true;
}

SWxChatSMS* CWxSMS::BuildMessage(SWxChatRow& r, const SWxContact& partner, SSenders& senders)
{
    auto m = std::make_unique<SWxChatSMS>();
    m->Deleted = r.Deleted;
    m->AccountIndex = AccountIndex;
    m->CreateTime = r.CreateTime;
    m->MesLocalID = r.MesLocalID;
    m->FromMe = r.Des == 0;
    m->Type = r.Type;
    // A carved row's type column may say text where the text is the document of another kind.
    if (r.Deleted && r.Type == WXMSG_TEXT) m->Type = wxtext::GuessMessageType(r.Message);

    const std::string_view text = r.Message;
    size_t cursor = 0;
    const bool sender = partner.Type == WXCONTACT_PLACEHOLDER ? SetSenderFromText(text, cursor, *m, partner, senders)
                                                              : SetSender(text, cursor, *m, partner, senders);
    if (!sender) return nullptr;
    const std::string_view body = text.substr(cursor);

    switch (m->Type) {
    case WXMSG_TEXT:
        if (cursor == 0) m->Content = std::move(r.Message);
        else m->Content.assign(body);
        // Of a text whose end was written over, what is still text.
        if (r.Damaged) m->Content.resize(wxtext::SoundLength(m->Content));
        break;
    case WXMSG_PICTURE:
    case WXMSG_VOICE:
    case WXMSG_VIDEO:
    case WXMSG_SHORT_VIDEO:
        // The files of a deleted message are gone with it, and a carved row rarely keeps its number.
        if (m->Deleted) return nullptr;
        // The folder is the digest in the table's name (the MD5 of the partner's user name).
        m->EditDetails().ResourcesFile = wxtext::AttachmentPath(
            m->Type, IsChatTableName(r.TableName) ? r.TableName.substr(5) : std::string_view(), r.MesLocalID);
        break;
    case WXMSG_LINK: wxtext::ParseLinkXml(body, *m); break;
    case WXMSG_LOCATION: wxtext::ParseLocationXml(body, *m); break;
    case WXMSG_CALL: wxtext::ParseCallXml(body, *m); break;
    case WXMSG_CARD:
        if (!wxtext::ParseCardXml(body, *m)) return nullptr;
        break;
    case WXMSG_EMOTICON: m->EditDetails().EmojiText = wxtext::kEmoticonText; break;
    default: return nullptr;
    }
    return m.release();
}

SWxChatSMS* CWxSMS::BuildFtsMessage(const SWxFtsRow& r, const SWxContact& partner)
{
    auto* m = new SWxChatSMS();
    m->Deleted = true;
    m->AccountIndex = AccountIndex;
    m->CreateTime = r.CreateTime;
    m->MesLocalID = r.MesLocalID;
    m->FromMe = false;
    m->Type = r.Type;
    m->Sender = ContactSender(Senders, partner, partner.UserName);
    if (m->Type != WXMSG_RED_PACKET)
        m->Content = r.Message.substr(0, r.Damaged ? wxtext::SoundLength(r.Message) : std::string::npos);
    return m;
}
