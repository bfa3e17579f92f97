#pragma once
// Sample proxy groups for the node page's screenshots and benchmark: a
// selector of `nodeCount` nodes with country names, a "x2" and a "免费" group.
#include "models/group.h"

#include <vector>

namespace mv {

std::vector<Group> sampleGroups(int nodeCount);
/// The name of the i-th sample node.
QString sampleNodeName(int i);

} // namespace mv
