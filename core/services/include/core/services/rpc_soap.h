// SOAP 1.1 in RPC style with SOAP encoding, as the provider's directory
// service speaks it: every part carries its xsi:type, byte arrays travel as
// base64Binary, the text is UTF-8. An interface is declared as data (its
// namespace, its operations in slot order with their parts, the structured
// types it passes), and one generic writer and reader serve every operation
// of it, on the client's side and on a test server's.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/services/soap_client.h"

namespace quillon {

enum class TRpcKind {
  String,   // xsd:string
  Int,      // xsd:int (32 bits)
  Double,   // xsd:double
  Boolean,  // xsd:boolean
  Bytes,    // xsd:base64Binary
  Struct,   // a declared structured type of the interface
  Array,    // a declared array type (SOAP-ENC:Array of one structured type)
};

struct TRpcType {
  TRpcKind Kind = TRpcKind::String;
  // Struct and Array: the declared type's name.
  std::string_view Name = {};
};

struct TRpcMember {
  std::string_view Name;
  TRpcType Type;
};

struct TRpcStruct {
  std::string_view Name;
  std::vector<TRpcMember> Members;
};

struct TRpcArray {
  std::string_view Name;
  std::string_view ItemStruct;
};

enum class TRpcDirection { In, Out };

struct TRpcPart {
  std::string_view Name;
  TRpcType Type;
  TRpcDirection Direction = TRpcDirection::In;
};

struct TRpcOperation {
  int Slot = 0;  // 1-based place in the interface; overloads share a name
  std::string_view Name;
  std::vector<TRpcPart> Parts;
  // The result, sent as the part "return"; none for a procedure.
  std::optional<TRpcType> Result;
};

struct TRpcInterface {
  std::string_view Name;
  // Namespace of the operations' elements and of the SOAPAction
  // "<namespace>#<operation>", unless the caller names another.
  std::string_view DefaultNamespace;
  // Namespace of the structured types.
  std::string_view TypesNamespace;
  std::vector<TRpcOperation> Operations;
  std::vector<TRpcStruct> Structs;
  std::vector<TRpcArray> Arrays;

  // The operation in that slot, or the first of that name; null when none.
  const TRpcOperation* Slot(int slot) const;
  const TRpcOperation* Find(std::string_view name) const;
  const TRpcStruct* FindStruct(std::string_view name) const;
  const TRpcArray* FindArray(std::string_view name) const;
};

// One value, named by its part or member. Scalars keep their text: a
// string as it is, a number in decimal, a Boolean as "true" or "false",
// a byte array as its raw bytes. A struct holds its members (a member
// that is absent is not written); an array holds its items.
struct TRpcValue {
  std::string Name;
  std::string Text;
  std::vector<TRpcValue> Fields;

  static TRpcValue Str(std::string name, std::string text);
  static TRpcValue Int(std::string name, std::int64_t value);
  static TRpcValue Bool(std::string name, bool value);
  static TRpcValue Bytes(std::string name, std::string bytes);

  // The field of that name, or null.
  const TRpcValue* Field(std::string_view name) const;
};

// The parts of a reply ("return" first when the operation has a result,
// then the out parts the reply holds) or of a request.
struct TRpcMessage {
  std::vector<TRpcValue> Parts;
  const TRpcValue* Part(std::string_view name) const;
};

// The request envelope of `op` with the in parts of `args`, written in the
// declared order. Raises TServiceError (Unsendable) for a part that is
// missing, a number or Boolean that is not one, or text XML cannot carry.
std::string BuildRpcRequest(const TRpcInterface& iface, std::string_view ns, const TRpcOperation& op,
                            std::span<const TRpcValue> args);
// The reply envelope of `op`: "return" (when it has a result) and the out
// parts, from `parts` by name. Raises as BuildRpcRequest.
std::string BuildRpcResponse(const TRpcInterface& iface, std::string_view ns, const TRpcOperation& op,
                             std::span<const TRpcValue> parts);

// Reads a reply envelope of `op`: a SOAP fault becomes TServiceError
// (Fault), another HTTP status than 200 (Http); a reply that is not that
// operation's response, lacks "return", or holds a value that is not of
// its declared type is BadReply. References (href="#id") to multiRef
// elements of the body are followed. Out parts the reply lacks are absent.
TRpcMessage ReadRpcReply(const TRpcInterface& iface, std::string_view envelope, const TRpcOperation& op,
                         int http_status = 200);

// Reads a request envelope (for a server): the operation it calls (by
// name; the first of that name), its namespace and its in parts. Raises
// TServiceError (BadReply) for anything else.
struct TRpcRequest {
  const TRpcOperation* Operation = nullptr;
  std::string Namespace;
  TRpcMessage Message;
};
TRpcRequest ReadRpcRequest(const TRpcInterface& iface, std::string_view envelope);

struct TRpcTarget {
  std::string Endpoint;  // http:// or https://; https certificates are verified
  std::string Namespace;
  TSoapTimeouts Timeouts;
};

// Posts the request of `op` with SOAPAction "<namespace>#<operation>" and
// reads the reply. Raises TServiceError.
TRpcMessage RpcInvoke(const TRpcInterface& iface, const TRpcTarget& target, const TRpcOperation& op,
                      std::span<const TRpcValue> args);

}  // namespace quillon
