#pragma once
// The browser of a test: records every address handed to it.
#include "platform/url_opener.h"

#include <QList>
#include <QUrl>

namespace mv::test {

struct RecordingUrlOpener final : UrlOpener {
    QList<QUrl> opened;
    bool open(const QUrl &url) override {
        opened << url;
        return true;
    }
};

} // namespace mv::test
