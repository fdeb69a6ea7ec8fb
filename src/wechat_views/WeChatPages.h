#pragma once
// The WeChat pages of the results window: contacts (category 12, NSSalvaneWXAddressBookView.h)
// and chats (category 13, NSSalvaneWXChatRecordView.h).

// Enters the WeChat pages into the results page's page table. The application calls it once at
// start-up, before the results page is made.
void RegisterWeChatPages();
