#pragma once
// Proxy groups and their members as the core reports them.
#include "common/record.h"
#include "enum/enum.h"

#include <optional>
#include <vector>

namespace mv {

/// A member of a group: a node, an action such as DIRECT, or another group.
struct Proxy {
    QString name;
    /// The core's kind of the entry (a node protocol, an action or a group kind).
    QString type;
    /// The member the entry currently uses, when the entry is a group.
    std::optional<QString> now;

    bool operator==(const Proxy &) const = default;
    static constexpr std::string_view kRequired[] = {"name", "type"};
};
MV_RECORD(Proxy, name, type, now)

struct Group {
    /// Read and written in the core's form ("Selector", "URLTest" …).
    GroupType type = GroupType::Selector;
    std::vector<Proxy> all;
    std::optional<QString> now;
    std::optional<bool> hidden;
    std::optional<QString> testUrl;
    QString icon;
    QString name;

    bool operator==(const Group &) const = default;
    static constexpr std::string_view kRequired[] = {"type", "name"};
};
MV_RECORD(Group, type, all, now, hidden, testUrl, icon, name)

/// The first group named exactly `name`, or nullptr.
const Group *getGroup(const std::vector<Group> &groups, const QString &name);

/// The member to show as selected in `group`, given the name recorded for it
/// (empty when none): for groups whose member the core picks, the group's own
/// current member when it has one; for the others the recorded name first.
QString getCurrentSelectedName(const Group &group, const QString &recorded);

} // namespace mv
