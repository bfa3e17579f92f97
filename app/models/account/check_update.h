#pragma once
// The backend's answer to the update check: what the newest client is and
// whether this one must or may update. The client compares no versions.
#include "common/record.h"
#include "enum/enum_support.h"

namespace mv {

MV_ENUM(UpdateType, none, soft, force)

/// Read from the reply's "data"; missing or null keys take the defaults, a
/// value of another kind (a number for "file_size", a text for
/// "force_update") fails.
struct CheckUpdateResponse {
    QString title;
    QString version;
    QString fileSize;
    QString releaseDate;
    QString downloadUrl;
    QStringList desc; ///< description lines; each element's text form
    bool forceUpdate = false;
    bool isUpdate = false;

    bool operator==(const CheckUpdateResponse &) const = default;
    static constexpr auto kKeyStyle = KeyStyle::Snake;
};
MV_RECORD(CheckUpdateResponse, title, version, fileSize, releaseDate, downloadUrl, desc, forceUpdate,
          isUpdate)

template<> struct FieldCodec<&CheckUpdateResponse::desc> {
    static Json encode(const QStringList &v) { return toJson(v); }
    /// A list; a text element as is, any other element as its JSON text.
    static QStringList decode(const Json &j, const std::string &path);
};

} // namespace mv
