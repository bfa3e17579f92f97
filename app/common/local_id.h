#pragma once
// Process-local identifiers for files and records made by this process.
#include <QString>

#include <string>

namespace mv {

/// Microseconds since the epoch in decimal followed by 8 random letters a–z.
/// Strictly increasing within the process, so two ids made in the same
/// microsecond still differ.
QString newLocalId();
/// The same as plain ASCII text.
std::string newLocalIdText();

} // namespace mv
