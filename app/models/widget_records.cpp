/*
 * Makes a notice under a fresh id; equality includes the id, so repeated texts stay distinct
 * notices.
 */
#include "models/widget_records.h"

#include "utils/utils.h"

namespace mv {

CommonMessage CommonMessage::make(QString text, std::optional<MessageActionState> actionState) {
    CommonMessage m;
    m.id = Utils::uuidV4();
    m.text = std::move(text);
    m.actionState = std::move(actionState);
    return m;
}

} // namespace mv
