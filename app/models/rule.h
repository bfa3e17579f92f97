#pragma once
// Routing rules: stored rule records and the rule-line syntax of the core
// ("TYPE,payload,target[,src][,no-resolve]").
#include "common/record.h"
#include "enum/enum.h"

#include <optional>

namespace mv {

/// A rule the user added: an id and the rule line.
struct Rule {
    QString id;
    QString value;

    bool operator==(const Rule &) const = default;
    static constexpr bool kAllRequired = true;
};
MV_RECORD(Rule, id, value)

/// A rule line taken apart. No JSON form.
struct ParsedRule {
    RuleAction ruleAction = RuleAction::DOMAIN;
    /// The payload; absent for RULE-SET.
    std::optional<QString> content;
    /// The target policy or group; absent for SUB-RULE.
    std::optional<QString> ruleTarget;
    /// The rule provider of a RULE-SET rule.
    std::optional<QString> ruleProvider;
    /// The sub-rule of a SUB-RULE rule.
    std::optional<QString> subRule;
    bool noResolve = false;
    bool src = false;

    bool operator==(const ParsedRule &) const = default;

    /// Takes a line apart at its commas. Parts exactly "src" or "no-resolve"
    /// are flags; every other part (also one that merely contains those
    /// words, as in "src.example.com") is positional. The first positional
    /// part names the type (exact spelling; an unknown one reads as DOMAIN
    /// and its text is lost), the last is the target and those between, joined
    /// again with commas, are the payload, so logical rules keep their inner
    /// commas. Throws InvalidArgumentError when fewer than two positional
    /// parts remain.
    static ParsedRule parseString(const QString &line);

    /// The rule line: type, payload and target joined with commas, then "src"
    /// and "no-resolve" when set and the type takes parameters.
    QString value() const;
};
MV_RECORD(ParsedRule, ruleAction, content, ruleTarget, ruleProvider, subRule, noResolve, src)

} // namespace mv
