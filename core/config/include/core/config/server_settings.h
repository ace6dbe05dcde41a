// The service addresses and sending limits that "IMServerCfg.db" carries.
// Every member holds its default until the file is read.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace quillon {

// Deployment defaults: the provider's hosts. Ports and paths are fixed by
// the services themselves.
inline constexpr const char* kDefaultProviderHost = "provider.quillon.example";

// Bounds of every web-service call. The largest legitimate reply is a
// failed-number file (action 701) of a whole packet: 100000 numbers of up
// to 20 digits with CR LF, about 2.2 MB, which need not compress at all and
// travels as base64 (2.9 MB). The size bound leaves ample room above that
// and still stops a reply that would exhaust memory. The deadline lets
// that reply (or the request of a full packet) cross a 32 kbit/s line,
// after the longest connect and receive waits of a call.
inline constexpr std::size_t kDefaultServiceReplyMaxBytes = std::size_t{32} << 20;
inline constexpr std::chrono::milliseconds kDefaultServiceCallDeadline{std::chrono::minutes(20)};

struct TServerSettings {
  // [VestaZURWs]
  std::string Server = std::string("http://") + kDefaultProviderHost + ":8000";
  std::string SOAP_Port = "IVestaZUrPort";
  std::string SOAP_ServiceName = "IVestaIDsservice";
  std::string SOAP_Location = "/PVestaZUr.dll/wsdl/IVestaZUr";
  std::string OrgFileLocate;
  std::string SMSAddr_URL;
  std::string FdefWSDL;
  std::string FdefURL;
  std::string VDS_MD5_Seed = "qL7#vK2pR9xZ4mW8s";  // 17 characters
  std::string WebQuillon;
  std::string VDS3rdURL = std::string("http://") + kDefaultProviderHost + ":8001/Service_VDS3rd.asmx";
  std::string VDS_GetPasswordURL = std::string("http://") + kDefaultProviderHost + "/helper/index.html";
  std::string QuillonAccount = std::string("http://") + kDefaultProviderHost + "/account/?%s";
  std::string SMSWS = std::string("http://") + kDefaultProviderHost + ":8012/SMSWS.asmx";
  std::string UserRegister = std::string("http://") + kDefaultProviderHost + "/register.php";
  std::string MMSUrl;
  std::string ThreeGAssistantPage;  // key "3GAssistantPage"
  std::string WebHistory = std::string("http://") + kDefaultProviderHost +
                           ":8012/smsws/NewSearch.aspx?pid=%s&accesscode=%s&msgid=%s&state=%s";
  std::string OnlineURL = std::string("http://") + kDefaultProviderHost + "/";
  std::string FavorableURL = std::string("http://") + kDefaultProviderHost + "/favorable/?%s";
  // [SMS]
  std::string CharLimit = "58";
  int MarkMin = 2;
  int MarkMax = -1;
  // [MMSSect], [WAPSect]
  std::string MMSSectName = "1";
  std::string MMSSect;
  std::string WAPSectName = "1";

  // Deployment data that the configuration file does not carry.
  // The two-digit code that identifies this client program to the provider.
  std::string AccessCode = "07";
  // Target namespaces of the provider's SOAP services; each operation's
  // SOAPAction is the namespace followed by the operation name (for the
  // identity service, with a "/" between them).
  std::string SMSWSNamespace = "http://ws.quillon.example/SMSWS/";
  std::string VDS3rdNamespace = "VDS3rd";
  // The five-letter word mixed into the check value of the signed portal
  // links; it must equal the one the provider's portal expects.
  std::string PortalLinkWord = "Kvzdr";
  // The provider's telephone number and web address, named in the balance
  // notices.
  std::string ServicePhone = "400-800-6655";
  std::string ServiceWebsite = "www.quillon.example";
  // Key material of the cipher that keeps remembered passwords in the
  // login history: key byte i = round(seed byte i * factor) mod 256.
  std::string PasswordCipherSeed = "Qv3@kL9z";  // 8 characters
  double PasswordCipherFactor = 2.71828;
  // The directory service's namespace; its SOAPAction is the namespace,
  // "#" and the operation name.
  std::string VestaZUrNamespace = "urn:dataMod-IVestaZUr";
  // The database password of the older product's Access files, tried
  // before the user is asked for one. A secret: never logged.
  std::string AccessDbPassword = "MarbuLiskQUATRIPE";  // 17 characters
  // Every web-service call ends by this deadline, however slowly its
  // reply still trickles in, and refuses a reply larger than this.
  std::chrono::milliseconds ServiceCallDeadline = kDefaultServiceCallDeadline;
  std::size_t ServiceReplyMaxBytes = kDefaultServiceReplyMaxBytes;
  // The fixed WAP address a rule plan stores with its reply action.
  std::string PlanReplyWapAddr;

  // [Update]: how the updater fetches and trusts its downloads.
  // PEM certificates trusted beside the system's for https (a private
  // update server's CA); empty: the system's alone.
  std::string UpdateCAFile;
  // Ed25519 public keys, each the one-line base64 body that `openssl pkey
  // -pubout` prints, separated by ","; with one set, the version file must
  // carry a signature by one of them whatever the transport.
  std::string UpdatePublicKeys;
  // Seconds to connect; a download is ended when fewer than
  // UpdateLowSpeedLimit bytes a second arrive for UpdateLowSpeedTime
  // seconds, so a stalled server never holds the updater.
  int UpdateConnectTimeout = 30;
  int UpdateLowSpeedTime = 60;
  int UpdateLowSpeedLimit = 1;
  // Seconds a program the update must replace has to end after it was
  // asked to close, before it is ended by force.
  int UpdateCloseTimeout = 20;
  // Executable names (the file name alone, separated by ",") of the hosts
  // of the spreadsheet add-in: while a process of ours runs one of them, a
  // file the add-in uses is not replaced.
  std::string UpdateExcelHosts = "soffice.bin,quillon-addin";
  // The product's web site, under the links of the update wizard's last
  // pages; opened only when it is an http or https address.
  std::string UpdateWebSite = std::string("http://") + kDefaultProviderHost + "/";
};

}  // namespace quillon
