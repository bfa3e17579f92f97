/*
 * Checks USDT order replies in a fixed order before the general record reader fills the structs,
 * so the first fault found decides the message. The order reader tests its own keys, then
 * decodeRecord reaches the nested details through the details reader, whose field checks therefore
 * run last.
 */
#include "models/account/order_status.h"

#include "models/account/strict_json.h"

namespace mv {

UsdtOrderInfo JsonCodec<UsdtOrderInfo>::decode(const Json &j, const std::string &path) {
    if (!j.is_object()) throw DecodeError("Missing USDT order details");
    // Tested ahead of the loop, so a bad flag is reported before a bad text or integer field. The
    // loop then leaves bool out, since true is no JSON integer.
    const auto pending = j.find("entitlement_pending");
    if (pending != j.end() && !pending->is_null() && !pending->is_boolean())
        throw DecodeError("Invalid USDT entitlement status");
    // Then every field in declaration order, by its kind.
    const auto &keys = record_detail::FieldInfo<UsdtOrderInfo>::get().keys;
    std::size_t i = 0;
    boost::mp11::mp_for_each<record_detail::Members<UsdtOrderInfo>>([&](auto d) {
        using V = std::remove_cvref_t<decltype(std::declval<UsdtOrderInfo>().*d.pointer)>;
        // The index advances for absent fields too, which keeps keys in step with the members; an
        // increment after the return below would shift every later key.
        const auto it = j.find(keys[i++]);
        if (it == j.end() || it->is_null()) return;
        if constexpr (std::is_same_v<V, QString>) {
            if (!it->is_string()) throw DecodeError("Invalid USDT text field");
        } else if constexpr (std::is_integral_v<V> && !std::is_same_v<V, bool>) {
            if (!isJsonInteger(*it)) throw DecodeError("Invalid USDT integer field");
        }
    });
    UsdtOrderInfo out;
    decodeRecord(j, out, path);
    return out;
}

Json JsonCodec<UsdtOrderStatus>::encode(const UsdtOrderStatus &v) {
    Json j = recordToJson(v);
    // An unset id leaves no key at all, not a null.
    if (!v.orderId) j.erase("order_id");
    return j;
}

UsdtOrderStatus JsonCodec<UsdtOrderStatus>::decode(const Json &j, const std::string &path) {
    if (!j.is_object()) throw DecodeError("Missing USDT order identity");
    const auto orderNo = j.find("order_no");
    // Trimming serves the test only: a text of spaces fails, while " A1 " passes and is stored
    // with its spaces.
    if (orderNo == j.end() || !orderNo->is_string() ||
        QString::fromStdString(orderNo->get<std::string>()).trimmed().isEmpty())
        throw DecodeError("Missing USDT order identity");
    const auto status = j.find("status");
    if (status == j.end() || !isJsonInteger(*status)) throw DecodeError("Invalid USDT order status");
    const auto orderId = j.find("order_id");
    if (orderId != j.end() && !orderId->is_null() && !isJsonInteger(*orderId))
        throw DecodeError("Invalid USDT order status");
    const auto usdt = j.find("usdt");
    if (usdt == j.end() || !usdt->is_object()) throw DecodeError("Missing USDT order details");
    const auto statusText = j.find("status_text");
    if (statusText != j.end() && !statusText->is_null() && !statusText->is_string())
        throw DecodeError("Invalid USDT text field");
    UsdtOrderStatus out;
    decodeRecord(j, out, path); // the details through their own reader
    return out;
}

} // namespace mv
