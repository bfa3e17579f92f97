#pragma once
// Decoding and re-encoding of every core-facing record by its name, for the
// table-driven wire-line tests.
#include "common/record.h"

#include <QString>

#include <functional>
#include <string>
#include <string_view>

/// Decodes `line` as the record named `kind` and encodes it again.
std::string reencodeAs(const QString &kind, std::string_view line);
