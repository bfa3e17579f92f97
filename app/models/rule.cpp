/*
 * Turns comma-separated rule lines into ParsedRule and back. Parsing takes the flags out first and
 * reads the remaining pieces by position; writing puts the fields in a fixed order with the flags
 * last, so a line can come back arranged differently.
 */
#include "models/rule.h"

namespace mv {

namespace {
const QString kSrc = QStringLiteral("src");
const QString kNoResolve = QStringLiteral("no-resolve");
} // namespace

ParsedRule ParsedRule::parseString(const QString &line) {
    ParsedRule rule;
    QStringList positional;
    const QStringList parts = line.split(u',');
    // Flags are found at any position but only by exact text: " no-resolve" with a leading blank
    // stays a positional piece.
    for (const QString &part : parts) {
        if (part == kSrc)
            rule.src = true;
        else if (part == kNoResolve)
            rule.noResolve = true;
        else
            positional << part;
    }
    if (positional.size() < 2)
        throw InvalidArgumentError(
            QStringLiteral("Rule line \"%1\" needs a type, a payload and a target separated by commas")
                .arg(line.left(200)));
    // An unknown type text (also a lower-case one) reads as DOMAIN; the text
    // itself is not kept.
    rule.ruleAction = enumFromWireName<RuleAction>(positional.first()).value_or(RuleAction::DOMAIN);
    const QString target = positional.last();
    // The pieces between type and target are rejoined, so a payload keeps its own commas:
    // "AND,((A,x),(B,y)),REJECT" gives "((A,x),(B,y))". With just two pieces it is empty.
    const QString payload = positional.mid(1, positional.size() - 2).join(u',');
    // The type decides which field receives the target and which the payload; value() makes the
    // same choices, so change both together.
    if (rule.ruleAction == RuleAction::SUB_RULE)
        rule.subRule = target;
    else
        rule.ruleTarget = target;
    if (rule.ruleAction == RuleAction::RULE_SET)
        rule.ruleProvider = payload;
    else
        rule.content = payload;
    return rule;
}

QString ParsedRule::value() const {
    QStringList parts;
    parts << enumWireText(ruleAction);
    parts << (ruleAction == RuleAction::RULE_SET ? ruleProvider : content).value_or(QString());
    parts << (ruleAction == RuleAction::SUB_RULE ? subRule : ruleTarget).value_or(QString());
    // For a type without parameters, flags that were read stay in the record but are not written.
    if (ruleActionHasParams(ruleAction)) {
        if (src) parts << kSrc;
        if (noResolve) parts << kNoResolve;
    }
    return parts.join(u',');
}

} // namespace mv
