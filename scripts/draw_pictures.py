#!/usr/bin/env python3
"""Draws the application's pictures as SVG files into src/resources/images/.

The pictures are simple line glyphs on flat colours, drawn on a 24-unit grid and scaled, so that
every icon shares one stroke weight and style. Pictures that carry a text (navigation, customer
service and guide buttons) are made once per edition with the fonts the machine has: DejaVu Sans
for English, Noto Sans CJK SC for simplified and Noto Sans CJK TC for traditional Chinese.

Run it after changing a drawing; the SVG files are kept in the project, so the build does not
need it. Names follow the table in src/app/AppImages.cpp.
"""
import os
import sys

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "resources", "images")

BLUE = "#009CFF"
BLUE_DARK = "#0080D6"
GREY_TEXT = "#5A6472"

# Glyphs on a 24 x 24 grid, drawn with a round 2-unit stroke (fill none) unless marked.
GLYPHS = {
    "phone": '<rect x="7" y="2.5" width="10" height="19" rx="2.2"/>'
             '<line x1="11" y1="18.3" x2="13" y2="18.3"/>',
    "chat": '<path d="M5 5 H19 A2 2 0 0 1 21 7 V15 A2 2 0 0 1 19 17 H11 L6.5 20.5 V17 H5 '
            'A2 2 0 0 1 3 15 V7 A2 2 0 0 1 5 5 Z"/>',
    "chatdots": '<path d="M5 5 H19 A2 2 0 0 1 21 7 V15 A2 2 0 0 1 19 17 H11 L6.5 20.5 V17 H5 '
                'A2 2 0 0 1 3 15 V7 A2 2 0 0 1 5 5 Z"/>'
                '<circle cx="8" cy="11" r="0.6"/><circle cx="12" cy="11" r="0.6"/>'
                '<circle cx="16" cy="11" r="0.6"/>',
    "chatlines": '<path d="M5 5 H19 A2 2 0 0 1 21 7 V15 A2 2 0 0 1 19 17 H11 L6.5 20.5 V17 H5 '
                 'A2 2 0 0 1 3 15 V7 A2 2 0 0 1 5 5 Z"/>'
                 '<line x1="7.5" y1="9.5" x2="16.5" y2="9.5"/><line x1="7.5" y1="12.8" x2="13.5" y2="12.8"/>',
    "handset": '<path d="M7.2 3.5 H9.6 L11 8 L9 9.6 C10 12.2 11.8 14 14.4 15 L16 13 L20.5 14.4 '
               'V16.8 C20.5 18.6 19.3 20.3 17.3 20 C9.6 19 5 14.4 4 6.7 C3.7 4.7 5.4 3.5 7.2 3.5 Z"/>',
    "person": '<circle cx="12" cy="8.2" r="3.7"/><path d="M4.8 20.2 C5.4 15.8 8.3 13.6 12 13.6 '
              'C15.7 13.6 18.6 15.8 19.2 20.2"/>',
    "group": '<circle cx="9" cy="8.8" r="3.2"/><path d="M2.8 19.5 C3.3 15.7 5.8 13.8 9 13.8 '
             'C12.2 13.8 14.7 15.7 15.2 19.5"/><path d="M14.6 5.9 A3.2 3.2 0 1 1 15.8 11.9"/>'
             '<path d="M17.2 14.1 C19.5 14.8 20.9 16.6 21.2 19.5"/>',
    "addressbook": '<rect x="5" y="2.8" width="14" height="18.4" rx="2"/><circle cx="12" cy="9.6" r="2.6"/>'
                   '<path d="M7.8 17.2 C8.3 14.6 9.9 13.4 12 13.4 C14.1 13.4 15.7 14.6 16.2 17.2"/>'
                   '<line x1="3" y1="7" x2="5" y2="7"/><line x1="3" y1="12" x2="5" y2="12"/>'
                   '<line x1="3" y1="17" x2="5" y2="17"/>',
    "card": '<rect x="2.8" y="4.5" width="18.4" height="15" rx="2"/><circle cx="9" cy="10.5" r="2.4"/>'
            '<path d="M5.3 16.6 C5.8 14.4 7.2 13.4 9 13.4 C10.8 13.4 12.2 14.4 12.7 16.6"/>'
            '<line x1="15" y1="9.5" x2="18.5" y2="9.5"/><line x1="15" y1="13" x2="18.5" y2="13"/>',
    "book": '<path d="M12 6.6 C9.8 5 6.8 4.6 3.5 5 V18.2 C6.8 17.8 9.8 18.2 12 19.8 '
            'C14.2 18.2 17.2 17.8 20.5 18.2 V5 C17.2 4.6 14.2 5 12 6.6 Z"/>'
            '<line x1="12" y1="6.6" x2="12" y2="19.8"/>',
    "checklist": '<circle cx="6" cy="7" r="1.3"/><circle cx="6" cy="12" r="1.3"/><circle cx="6" cy="17" r="1.3"/>'
                 '<line x1="10" y1="7" x2="19" y2="7"/><line x1="10" y1="12" x2="19" y2="12"/>'
                 '<line x1="10" y1="17" x2="19" y2="17"/>',
    "note": '<path d="M6 3 H15 L19 7 V19.5 A1.5 1.5 0 0 1 17.5 21 H6.5 A1.5 1.5 0 0 1 5 19.5 V4 '
            'A1 1 0 0 1 6 3 Z"/><line x1="8.5" y1="10.5" x2="15.5" y2="10.5"/>'
            '<line x1="8.5" y1="14" x2="15.5" y2="14"/><line x1="8.5" y1="17.5" x2="12.5" y2="17.5"/>',
    "calendar": '<rect x="3.5" y="5" width="17" height="15.5" rx="2"/><line x1="3.5" y1="9.8" x2="20.5" y2="9.8"/>'
                '<line x1="8" y1="2.8" x2="8" y2="6.8"/><line x1="16" y1="2.8" x2="16" y2="6.8"/>'
                '<circle cx="8.5" cy="14" r="0.5"/><circle cx="12" cy="14" r="0.5"/><circle cx="15.5" cy="14" r="0.5"/>'
                '<circle cx="8.5" cy="17.2" r="0.5"/><circle cx="12" cy="17.2" r="0.5"/>',
    "picture": '<rect x="2.8" y="4.5" width="18.4" height="15" rx="2"/><circle cx="8.6" cy="9.6" r="1.7"/>'
               '<path d="M3.5 17.5 L9 12.5 L12.6 15.8 L15.6 13 L20.5 17.4"/>',
    "video": '<rect x="2.5" y="6" width="12.5" height="12" rx="2"/><path d="M15 10.5 L21.2 7.2 V16.8 L15 13.5 Z"/>',
    "paperclip": '<path d="M15.8 7.3 L8.6 14.5 A1.9 1.9 0 0 0 11.3 17.2 L18.6 9.9 A3.8 3.8 0 0 0 13.2 4.5 '
                 'L5.8 11.9 A5.7 5.7 0 0 0 13.9 20 L20 13.9"/>',
    "mic": '<rect x="9" y="2.8" width="6" height="11.2" rx="3"/><path d="M5.6 11 A6.4 6.4 0 0 0 18.4 11"/>'
           '<line x1="12" y1="17.4" x2="12" y2="20.8"/><line x1="8.6" y1="20.8" x2="15.4" y2="20.8"/>',
    "cloud": '<path d="M7.2 18.8 H17.2 A4.1 4.1 0 0 0 17.9 10.7 A6 6 0 0 0 6.4 9.3 A4.8 4.8 0 0 0 7.2 18.8 Z"/>',
    "backup": '<rect x="2.8" y="4" width="18.4" height="4.4" rx="1"/><path d="M4.3 8.4 V18.6 A1.6 1.6 0 0 0 5.9 20.2 '
              'H18.1 A1.6 1.6 0 0 0 19.7 18.6 V8.4"/><path d="M12 11.3 V17.2 M9.4 14.6 L12 17.2 L14.6 14.6"/>',
    "monitor": '<rect x="2.5" y="3.8" width="19" height="12.8" rx="1.6"/><line x1="12" y1="16.6" x2="12" y2="20.2"/>'
               '<line x1="8" y1="20.2" x2="16" y2="20.2"/>',
    "megaphone": '<path d="M3.8 10 V14.2 H7 L14.2 18.6 V5.6 L7 10 Z"/><path d="M17.2 9.4 A3.6 3.6 0 0 1 17.2 14.8"/>'
                 '<path d="M7.5 14.4 L8.6 19.2"/>',
}


def glyph(name, x, y, size, colour, width=2.0):
    s = size / 24.0
    return ('<g transform="translate(%g %g) scale(%g)" fill="none" stroke="%s" stroke-width="%g" '
            'stroke-linecap="round" stroke-linejoin="round">%s</g>'
            % (x, y, s, colour, width, GLYPHS[name]))


def svg(w, h, body, defs=""):
    d = "<defs>%s</defs>" % defs if defs else ""
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">%s%s</svg>\n'
            % (w, h, w, h, d, body))


def vgrad(gid, top, bottom):
    return ('<linearGradient id="%s" x1="0" y1="0" x2="0" y2="1">'
            '<stop offset="0" stop-color="%s"/><stop offset="1" stop-color="%s"/></linearGradient>'
            % (gid, top, bottom))


def write(name, text):
    with open(os.path.join(OUT, name + ".svg"), "w", encoding="utf-8") as f:
        f.write(text)


FONTS = {"en": "DejaVu Sans", "cn": "Noto Sans CJK SC", "cf": "Noto Sans CJK TC"}


def text_width(text, size):
    """A rough width of a text, for centring a glyph and a text together."""
    w = 0.0
    for ch in text:
        if ord(ch) >= 0x2E80:
            w += size
        elif ch in "il.,:;'|!":
            w += size * 0.32
        elif ch == " ":
            w += size * 0.32
        elif ch.isupper() or ch in "mw":
            w += size * 0.72
        else:
            w += size * 0.6
    return w


def text(x, y, s, size, colour, edition, anchor="start", bold=False):
    weight = ' font-weight="bold"' if bold else ""
    esc = s.replace("&", "&amp;").replace("<", "&lt;")
    return ('<text x="%g" y="%g" font-family="%s" font-size="%g"%s fill="%s" text-anchor="%s">%s</text>'
            % (x, y, FONTS[edition], size, weight, colour, anchor, esc))


# ---------------------------------------------------------------------------------------------
# Navigation buttons of the main window.

NAV_TEXTS = {
    "device": {"en": "From Device", "cn": "设备恢复", "cf": "裝置復原"},
    "backup": {"en": "From Backup", "cn": "备份恢复", "cf": "備份復原"},
    "icloud": {"en": "From iCloud", "cn": "iCloud 恢复", "cf": "iCloud 復原"},
}
NAV_GLYPH = {"device": "phone", "backup": "backup", "icloud": "cloud"}


def nav_button(page, edition, state, width, pressed=False):
    h = 56
    label = NAV_TEXTS[page][edition]
    size = 15
    gsize = 26
    gap = 10
    total = gsize + gap + text_width(label, size)
    x0 = (width - total) / 2.0
    if state == 2:
        top, bottom = ("#0A8FE6", "#0073C4") if pressed else ("#1AA9FF", "#0090EE")
        defs = vgrad("bg", top, bottom)
        bg = '<rect x="1" y="1" width="%d" height="%d" rx="9" fill="url(#bg)"/>' % (width - 2, h - 2)
        colour = "#FFFFFF"
    else:
        defs = ""
        bg = ('<rect x="1.5" y="1.5" width="%d" height="%d" rx="8.5" fill="#FFFFFF" stroke="#D7DEE6" '
              'stroke-width="1"/>' % (width - 3, h - 3))
        colour = GREY_TEXT
    body = bg + glyph(NAV_GLYPH[page], x0, (h - gsize) / 2.0, gsize, colour, 2.0)
    body += text(x0 + gsize + gap, h / 2.0 + size * 0.36, label, size, colour, edition, bold=(state == 2))
    return svg(width, h, body, defs)


def infix(edition, sep="_"):
    return "" if edition == "cn" else sep + edition


def draw_navigation():
    for ed in ("cn", "cf", "en"):
        for st in (1, 2):
            write("deviceSalvane%s_%d_button" % (infix(ed), st), nav_button("device", ed, st, 190))
            write("iTunesSalvane%s_%d_button" % (infix(ed), st), nav_button("backup", ed, st, 190))
            write("iCloudSalvane%s_min_%d_button" % (infix(ed), st), nav_button("icloud", ed, st, 190))
            write("iCloudSalvane%s_max_%d_button" % (infix(ed), st), nav_button("icloud", ed, st, 250))
    write("iCloudSalvane_min_2r_button", nav_button("icloud", "cn", 2, 190, pressed=True))


# ---------------------------------------------------------------------------------------------
# Customer-service button.

SERVICE_TEXTS = {"en": "Live Chat", "cn": "在线客服", "cf": "線上客服"}


def service_button(edition, hot):
    w, h = 132, 34
    label = SERVICE_TEXTS[edition]
    size = 13
    gsize = 18
    total = gsize + 7 + text_width(label, size)
    x0 = (w - total) / 2.0
    if hot:
        bg = '<rect x="1" y="1" width="%d" height="%d" rx="16" fill="%s"/>' % (w - 2, h - 2, BLUE_DARK)
        colour = "#FFFFFF"
    else:
        bg = ('<rect x="1" y="1" width="%d" height="%d" rx="16" fill="#FFFFFF" stroke="%s" stroke-width="1.2"/>'
              % (w - 2, h - 2, BLUE))
        colour = BLUE
    body = bg + glyph("chatdots", x0, (h - gsize) / 2.0, gsize, colour, 2.0)
    body += text(x0 + gsize + 7, h / 2.0 + size * 0.36, label, size, colour, edition)
    return svg(w, h, body)


def draw_service():
    for ed in ("cn", "cf", "en"):
        suffix = "" if ed == "cn" else "-" + ed
        write("QQ-online-nor" + suffix, service_button(ed, False))
        write("QQ-online-hot" + suffix, service_button(ed, True))


# ---------------------------------------------------------------------------------------------
# Guide page buttons.

GUIDE_TEXTS = {
    "pc": {"en": "Recover a Computer", "cn": "恢复电脑数据", "cf": "復原電腦資料"},
    "ios": {"en": "Recover an iOS Device", "cn": "恢复 iOS 设备数据", "cf": "復原 iOS 裝置資料"},
}


def guide_button(kind, edition):
    w, h = 240, 200
    defs = vgrad("disc", "#22AEFF", "#0088E8")
    body = ('<rect x="1.5" y="1.5" width="%d" height="%d" rx="14" fill="#F3FAFF" stroke="%s" stroke-width="2"/>'
            % (w - 3, h - 3, BLUE))
    body += '<circle cx="%g" cy="78" r="48" fill="url(#disc)"/>' % (w / 2.0)
    body += glyph("monitor" if kind == "pc" else "phone", w / 2.0 - 30, 48, 60, "#FFFFFF", 1.6)
    body += text(w / 2.0, 163, GUIDE_TEXTS[kind][edition], 16, "#1F2D3D", edition, anchor="middle", bold=True)
    return svg(w, h, body, defs)


def draw_guide():
    for ed in ("cn", "cf", "en"):
        write("guidepc_bt_%s_hot" % ed, guide_button("pc", ed))
        write("guideios_bt_%s_hot" % ed, guide_button("ios", ed))


# ---------------------------------------------------------------------------------------------
# Icons.

CATEGORY_ICONS = {
    "sms_logo": ("chat", "#3DD36A", "#21AE4B"),
    "CallLog_logo": ("handset", "#35C2AE", "#16A08C"),
    "addressbook_logo": ("addressbook", "#B89469", "#94724A"),
    "bookmarks_logo": ("book", "#3A9CF0", "#1976D2"),
    "Reminders_logo": ("checklist", "#FFA726", "#F57C00"),
    "Memo_logo": ("note", "#F6C12E", "#DDA000"),
    "Calendar_logo": ("calendar", "#FF5A4E", "#E0302A"),
    "photo_logo": ("picture", "#FF7AA2", "#E8477A"),
    "video_logo": ("video", "#A178F5", "#7C4DE0"),
    "SMSAttachment_logo": ("paperclip", "#3DD36A", "#21AE4B"),
    "MemoAttachment_logo": ("paperclip", "#F6C12E", "#DDA000"),
    "VoiceAttachment_logo": ("mic", "#FF5C7A", "#E02F55"),
    "WXAddressBook_logo": ("card", "#19B96A", "#07964F"),
    "wx_logo": ("chatdots", "#19B96A", "#07964F"),
    "WhatsAppChatRecord_logo": ("chatlines", "#2BA596", "#0E7E70"),
    "whatsAppAttachment_logo": ("paperclip", "#2BA596", "#0E7E70"),
}


def category_icon(g, top, bottom):
    defs = vgrad("bg", top, bottom)
    body = '<rect x="0" y="0" width="32" height="32" rx="7.5" fill="url(#bg)"/>'
    body += glyph(g, 5, 5, 22, "#FFFFFF", 2.1)
    return svg(32, 32, body, defs)


def round_icon(g, top, bottom, size=32):
    defs = vgrad("bg", top, bottom)
    r = size / 2.0
    body = '<circle cx="%g" cy="%g" r="%g" fill="url(#bg)"/>' % (r, r, r)
    gs = size * 0.66
    body += glyph(g, (size - gs) / 2.0, (size - gs) / 2.0, gs, "#FFFFFF", 2.1)
    return svg(size, size, body, defs)


def message_icon(kind):
    colours = {"info": ("#2AAEFF", "#0084E3"), "error": ("#FF5E57", "#E0302A"),
               "unknown": ("#FFB13B", "#F08A00")}
    top, bottom = colours[kind]
    defs = vgrad("bg", top, bottom)
    body = '<circle cx="24" cy="24" r="22" fill="url(#bg)"/>'
    if kind == "info":
        body += '<circle cx="24" cy="14.5" r="3" fill="#FFFFFF"/>'
        body += '<rect x="21.4" y="20.5" width="5.2" height="15.5" rx="2.6" fill="#FFFFFF"/>'
    elif kind == "error":
        body += '<rect x="21.4" y="11" width="5.2" height="17" rx="2.6" fill="#FFFFFF"/>'
        body += '<circle cx="24" cy="34.5" r="3" fill="#FFFFFF"/>'
    else:
        body += ('<path d="M17.8 18.2 A6.4 6.4 0 1 1 26.4 24.2 C24.8 25 24 26 24 27.8 V28.6" fill="none" '
                 'stroke="#FFFFFF" stroke-width="4.6" stroke-linecap="round" stroke-linejoin="round"/>')
        body += '<circle cx="24" cy="35.2" r="2.9" fill="#FFFFFF"/>'
    return svg(48, 48, body, defs)


def contact_logo():
    body = '<circle cx="53" cy="53" r="53" fill="#D6DCE4"/>'
    body += '<circle cx="53" cy="42" r="19" fill="#FFFFFF"/>'
    body += ('<path d="M19 90 C23 73 36 65 53 65 C70 65 83 73 87 90 A53 53 0 0 1 19 90 Z" '
             'fill="#FFFFFF"/>')
    return svg(106, 106, body)


def phone_outline(x, y, w, h, screen="#EAF6FF", stroke=BLUE):
    r = w * 0.16
    body = ('<rect x="%g" y="%g" width="%g" height="%g" rx="%g" fill="#FFFFFF" stroke="%s" stroke-width="3"/>'
            % (x, y, w, h, r, stroke))
    body += ('<rect x="%g" y="%g" width="%g" height="%g" rx="2" fill="%s"/>'
             % (x + 5, y + h * 0.11, w - 10, h * 0.74, screen))
    body += ('<line x1="%g" y1="%g" x2="%g" y2="%g" stroke="%s" stroke-width="3" stroke-linecap="round"/>'
             % (x + w / 2.0 - 4, y + h * 0.93, x + w / 2.0 + 4, y + h * 0.93, stroke))
    return body


def default_title(done):
    body = '<circle cx="60" cy="60" r="58" fill="#EAF6FF"/>'
    body += phone_outline(36, 18, 44, 82)
    if done:
        body += '<circle cx="82" cy="82" r="18" fill="#21B25A" stroke="#FFFFFF" stroke-width="3"/>'
        body += ('<path d="M73.5 82.5 L79.5 88.5 L91 76.5" fill="none" stroke="#FFFFFF" stroke-width="4" '
                 'stroke-linecap="round" stroke-linejoin="round"/>')
    else:
        body += '<circle cx="78" cy="74" r="13" fill="#FFFFFF" fill-opacity="0.85" stroke="%s" stroke-width="4.5"/>' % BLUE_DARK
        body += ('<line x1="87.5" y1="83.5" x2="99" y2="95" stroke="%s" stroke-width="6" stroke-linecap="round"/>'
                 % BLUE_DARK)
    return svg(120, 120, body)


def download_background():
    body = ('<rect x="1" y="1" width="198" height="38" rx="19" fill="#EAF6FF" stroke="#A8E1FE" stroke-width="1.5"/>')
    return svg(200, 40, body)


def usb_frame(k):
    """Cable animation: the plug rises into the phone's port over four frames."""
    w, h = 200, 180
    body = phone_outline(70, 8, 60, 110, screen="#DDF1FF" if k == 4 else "#EEF1F4",
                         stroke=BLUE if k == 4 else "#8A96A3")
    tops = {1: 158, 2: 145, 3: 132, 4: 119}
    top = tops[k]
    body += '<line x1="100" y1="%g" x2="100" y2="%g" stroke="#6B7785" stroke-width="5" stroke-linecap="round"/>' % (top + 20, h + 4)
    body += '<rect x="93" y="%g" width="14" height="22" rx="3" fill="#FFFFFF" stroke="#6B7785" stroke-width="2.5"/>' % (top + 4)
    body += '<rect x="96" y="%g" width="8" height="6" rx="1" fill="#B8C2CC"/>' % (top - 1)
    if k < 4:
        # Chevrons in the gap between the phone and the plug, pointing up.
        for i in range(4 - k):
            y = 121 + i * 9
            body += ('<path d="M94 %g L100 %g L106 %g" fill="none" stroke="%s" stroke-width="2.5" '
                     'stroke-linecap="round" stroke-linejoin="round" stroke-opacity="%g"/>'
                     % (y + 5, y, y + 5, BLUE, 1.0 - i * 0.3))
    else:
        body += ('<path d="M101 40 L94 62 H101 L97 84 L108 56 H101 L106 40 Z" fill="%s"/>' % BLUE)
        for dx in (-1, 1):
            body += ('<line x1="%g" y1="126" x2="%g" y2="132" stroke="%s" stroke-width="2.5" stroke-linecap="round"/>'
                     % (100 + dx * 14, 100 + dx * 20, BLUE))
    return svg(w, h, body)


def laptop(x, y):
    body = ('<rect x="%g" y="%g" width="76" height="50" rx="4" fill="#FFFFFF" stroke="%s" stroke-width="3"/>'
            % (x, y, BLUE))
    body += '<rect x="%g" y="%g" width="64" height="38" rx="1.5" fill="#EAF6FF"/>' % (x + 6, y + 6)
    body += ('<path d="M%g %g H%g L%g %g H%g Z" fill="#FFFFFF" stroke="%s" stroke-width="3" stroke-linejoin="round"/>'
             % (x - 8, y + 54, x + 84, x + 78, y + 62, x - 2, BLUE))
    return body


def progress_frame(k):
    """Backup animation: a pulse of dots runs from the phone to the computer."""
    w, h = 320, 120
    body = phone_outline(28, 14, 48, 92)
    body += laptop(220, 26)
    for i in range(8):
        x = 100 + i * 14
        d = (k - 1 - i) % 8
        if d == 0:
            r, c = 5.0, BLUE
        elif d == 1:
            r, c = 4.2, "#66C4FF"
        elif d == 2:
            r, c = 3.6, "#A8DDFF"
        else:
            r, c = 3.0, "#D9EFFF"
        body += '<circle cx="%g" cy="60" r="%g" fill="%s"/>' % (x, r, c)
    return svg(w, h, body)


def app_icon():
    """A phone inside a circular arrow that comes back to where it began: data brought back."""
    import math
    defs = vgrad("bg", "#2CB6FF", "#0070D8")
    body = '<rect x="4" y="4" width="120" height="120" rx="27" fill="url(#bg)"/>'
    cx, cy, r = 64.0, 66.0, 40.0
    a = math.radians(40)
    p1 = (cx + r * math.sin(a), cy - r * math.cos(a))
    p2 = (cx - r * math.sin(a), cy - r * math.cos(a))
    body += ('<path d="M%.2f %.2f A%g %g 0 1 1 %.2f %.2f" fill="none" stroke="#FFFFFF" stroke-width="7" '
             'stroke-linecap="round"/>' % (p1[0], p1[1], r, r, p2[0], p2[1]))
    d = (math.cos(a), -math.sin(a))   # the direction of travel at the arc's end
    n = (math.sin(a), math.cos(a))
    tip = (p2[0] + 13 * d[0], p2[1] + 13 * d[1])
    b1 = (p2[0] - 2 * d[0] + 10 * n[0], p2[1] - 2 * d[1] + 10 * n[1])
    b2 = (p2[0] - 2 * d[0] - 10 * n[0], p2[1] - 2 * d[1] - 10 * n[1])
    body += ('<path d="M%.2f %.2f L%.2f %.2f L%.2f %.2f Z" fill="#FFFFFF" stroke="#FFFFFF" stroke-width="2" '
             'stroke-linejoin="round"/>' % (tip[0], tip[1], b1[0], b1[1], b2[0], b2[1]))
    body += '<rect x="49" y="40" width="30" height="52" rx="6" fill="#FFFFFF"/>'
    body += '<rect x="53" y="46" width="22" height="36" rx="1.5" fill="#9FD8FF"/>'
    body += '<rect x="60" y="85.5" width="8" height="2.6" rx="1.3" fill="#9FD8FF"/>'
    return svg(128, 128, body, defs)


def main():
    os.makedirs(OUT, exist_ok=True)
    draw_navigation()
    draw_service()
    draw_guide()
    for name, (g, top, bottom) in CATEGORY_ICONS.items():
        write(name, category_icon(g, top, bottom))
    write("friends_ico", round_icon("person", "#2AC97A", "#07A35A"))
    write("public_ico", round_icon("megaphone", "#FFB13B", "#F08A00"))
    write("Group_ico", round_icon("group", "#3A9CF0", "#1976D2"))
    for kind in ("info", "error", "unknown"):
        write("message_" + kind, message_icon(kind))
    write("contact_logo", contact_logo())
    write("default_title", default_title(False))
    write("default_title2", default_title(True))
    write("v6-download_bt", download_background())
    for k in range(1, 5):
        write("usb_link_%d" % k, usb_frame(k))
    for k in range(1, 9):
        write("progress_%d" % k, progress_frame(k))
    write("AppIcon", app_icon())
    return 0


if __name__ == "__main__":
    sys.exit(main())
