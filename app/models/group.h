#pragma once
// Proxy groups and their members as the core reports them.
#include "common/record.h"
#include "enum/enum.h"
#include "utils/snapshot.h"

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

/// Whether `a` and `b` list the same groups with the same members, apart
/// from the members each group and member currently uses.
bool sameGroupShape(const std::vector<Group> &a, const std::vector<Group> &b);

/// Groups as the screens and the tray list them: shared by every copy, and
/// equal to another list that differs from it at most in current members, so
/// a change of selection alone is no change here. Comparing two lists built
/// apart walks them once without copying anything.
class GroupList {
public:
    GroupList() = default;
    GroupList(Snapshot<std::vector<Group>> groups) : m_groups(std::move(groups)) {}
    GroupList(std::vector<Group> groups) : m_groups(std::move(groups)) {}

    const std::vector<Group> &value() const { return *m_groups; }
    const std::vector<Group> &operator*() const { return *m_groups; }
    const std::vector<Group> *operator->() const { return &*m_groups; }
    auto begin() const { return m_groups->begin(); }
    auto end() const { return m_groups->end(); }
    std::size_t size() const { return m_groups->size(); }
    const Group &operator[](std::size_t i) const { return (*m_groups)[i]; }
    const Group &front() const { return m_groups->front(); }
    /// Lets a list be passed wherever the plain groups are read.
    operator const std::vector<Group> &() const { return *m_groups; }
    bool empty() const { return m_groups->empty(); }
    const Snapshot<std::vector<Group>> &snapshot() const { return m_groups; }

    bool operator==(const GroupList &other) const {
        return m_groups.sameAs(other.m_groups) || sameGroupShape(*m_groups, *other.m_groups);
    }

private:
    Snapshot<std::vector<Group>> m_groups;
};

/// The first group named exactly `name`, or nullptr.
const Group *getGroup(const std::vector<Group> &groups, const QString &name);

/// The member to show as selected in `group`, given the name recorded for it
/// (empty when none): for groups whose member the core picks, the group's own
/// current member when it has one; for the others the recorded name first.
QString getCurrentSelectedName(const Group &group, const QString &recorded);

} // namespace mv
