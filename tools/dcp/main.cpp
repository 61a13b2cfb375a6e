// kv-dcp: finds devices on an Ethernet segment and gives them IP settings,
// without IP connectivity to them (raw 802.3 frames, needs CAP_NET_RAW).
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "discovery/Dcp.h"
#include "platform/Text.h"

namespace {
using namespace kv;

// The four exit codes match the "Exit status" lines of kUsage, so a script can tell a bad argument
// (2) from missing permission (3) and from a device that did not cooperate (1).
constexpr int kExitOk = 0;
constexpr int kExitNoAnswer = 1;  // nothing found, the device refused or did not answer
constexpr int kExitUsage = 2;
constexpr int kExitPermission = 3;

const char kUsage[] =
    "Usage: kv-dcp COMMAND [ARGUMENTS...]\n"
    "\n"
    "Finds devices on the local Ethernet segment and changes their IP settings\n"
    "with raw Ethernet frames, so no IP connection to them is needed.\n"
    "\n"
    "Commands:\n"
    "  interfaces                        list the network interfaces (Ethernet ones that\n"
    "                                    are up first)\n"
    "  list IFACE [--json]               search the devices on IFACE and print name, MAC,\n"
    "                                    IP address, netmask and router of each\n"
    "  set-ip IFACE MAC IP NETMASK [ROUTER]\n"
    "                                    give the device with MAC (00-1B-2C-3D-4E-5F or\n"
    "                                    00:1b:2c:3d:4e:5f) new IP settings; without ROUTER\n"
    "                                    the device gets no router\n"
    "  --help                            show this text\n"
    "\n"
    "Sending and receiving raw frames needs the capability CAP_NET_RAW: run as root or\n"
    "give the program the right once with: setcap cap_net_raw+ep /path/to/kv-dcp\n"
    "\n"
    "Exit status: 0 success, 1 no device answered or the device refused the settings,\n"
    "2 wrong usage (or no such Ethernet interface), 3 no permission for raw frames.\n";

// Prints the problem and the help hint to stderr and returns kExitUsage, so every caller can end
// with `return Usage(...)`.
int Usage(const std::string& problem) {
  std::fprintf(stderr, "kv-dcp: %s\nTry 'kv-dcp --help'.\n", problem.c_str());
  return kExitUsage;
}

// Gives DcpErrorMessage the real path of the running binary, read from /proc/self/exe. readlink
// adds no terminating NUL, so the string is built from the returned length n. On failure the name
// "kv-dcp" is used instead.
std::string ProgramPath() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "kv-dcp";
  return std::string(buf, static_cast<size_t>(n));
}

// The permission check comes first, so a permission failure gives 3 whatever the step. A failure
// at SIOCGIFINDEX or SIOCGIFHWADDR gives 2, and any other failure gives 1.
int Failed(const SysError& e, const std::string& iface) {
  std::string m = DcpErrorMessage(e, ProgramPath());
  // Removes any carriage returns so the message prints as one plain line on stderr.
  std::erase(m, '\r');
  std::fprintf(stderr, "kv-dcp: %s: %s\n", iface.c_str(), m.c_str());
  if (e.IsPermission()) return kExitPermission;
  // The interface is missing or no Ethernet: the argument was wrong.
  if (e.step == "SIOCGIFINDEX" || e.step == "SIOCGIFHWADDR") return kExitUsage;
  return kExitNoAnswer;
}

// Device names are 8-bit text; control characters would garble the terminal.
std::string PrintableName(std::string_view name) {
  // The conversion to UTF-8 comes first, and only then are bytes below 0x20 and 0x7F replaced.
  // UTF-8 multibyte sequences use only bytes of 0x80 and above, so they survive. For example
  // "A\tB" prints as "A?B".
  std::string s = Cp1252ToUtf8(name);
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return s;
}

std::string JsonString(std::string_view utf8) {
  std::string out = "\"";
  for (unsigned char c : utf8) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char b[8];
      std::snprintf(b, sizeof b, "\\u%04x", c);
      out += b;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

int Interfaces() {
  std::vector<NetInterface> list;
  SysError e;
  if (!ListNetInterfaces(list, &e)) return Failed(e, "interfaces");
  for (const NetInterface& n : list) {
    // For interfaces that are not Ethernet, the dash is padded to the 17 characters of a printed
    // MAC so that the columns stay aligned.
    std::printf("%-16s %s %-8s %-4s %s\n", n.name.c_str(), n.ethernet ? DcpMacText(n.mac).c_str() : "-                ",
                n.ethernet ? "ethernet" : (n.loopback ? "loopback" : "other"), n.up ? "up" : "down",
                n.description.c_str());
  }
  return kExitOk;
}

// Makes one search on iface. A Failed outcome goes to Failed(); otherwise the devices are printed
// as JSON or as a table. A search that finds nothing still prints (JSON gives "[]") but exits with
// 1.
int List(const std::string& iface, bool json) {
  DcpEnumeration r = DcpEnumerateOnAdapter(iface);
  if (r.outcome == DcpOutcome::Failed) return Failed(r.error, iface);
  if (json) {
    std::printf("[");
    for (size_t i = 0; i < r.devices.size(); ++i) {
      const DcpDeviceRecord& d = r.devices[i];
      // Every element starts on its own line, with a comma before all but the first. An unknown
      // name becomes "" and unknown addresses become null. The temporary strings behind the
      // c_str() pointers live until the end of this full expression, so the pointers stay valid
      // during printf.
      std::printf("%s\n  {\"name\": %s, \"mac\": \"%s\", \"ip\": %s, \"netmask\": %s, \"router\": %s}", i ? "," : "",
                  JsonString(d.NameKnown() ? Cp1252ToUtf8(d.Name()) : "").c_str(), DcpMacText(d.mac).c_str(),
                  d.IpKnown() ? ("\"" + DcpAddressText(d.ipAddress) + "\"").c_str() : "null",
                  d.IpKnown() ? ("\"" + DcpAddressText(d.netmask) + "\"").c_str() : "null",
                  d.IpKnown() ? ("\"" + DcpAddressText(d.router) + "\"").c_str() : "null");
    }
    std::printf("%s]\n", r.devices.empty() ? "" : "\n");
  } else {
    // The header is printed only when some device answered, so stdout stays empty when nothing was
    // found.
    if (!r.devices.empty())
      std::printf("%-24s %-17s %-15s %-15s %s\n", "NAME", "MAC", "IP", "NETMASK", "ROUTER");
    for (const DcpDeviceRecord& d : r.devices) {
      const std::string ip = d.IpKnown() ? DcpAddressText(d.ipAddress) : "-";
      const std::string nm = d.IpKnown() ? DcpAddressText(d.netmask) : "-";
      const std::string rt = d.IpKnown() ? DcpAddressText(d.router) : "-";
      std::printf("%-24s %-17s %-15s %-15s %s\n", PrintableName(d.Name()).c_str(), DcpMacText(d.mac).c_str(),
                  ip.c_str(), nm.c_str(), rt.c_str());
    }
  }
  if (r.devices.empty()) {
    // Goes to stderr so that stdout, for example the "[]" of --json, stays machine-readable.
    std::fprintf(stderr, "kv-dcp: no device answered on %s\n", iface.c_str());
    return kExitNoAnswer;
  }
  return kExitOk;
}

// args starts at IFACE because main has already removed the command.
int SetIp(const std::vector<std::string>& args) {
  if (args.size() < 4 || args.size() > 5) return Usage("set-ip needs IFACE MAC IP NETMASK [ROUTER]");
  MacAddress mac{};
  if (!ParseDcpMac(args[1], mac)) return Usage("not a MAC address: " + args[1]);
  DcpIpSettings s;
  const char* names[] = {"IP address", "netmask", "router address"};
  uint32_t* fields[] = {&s.ipAddress, &s.netmask, &s.router};
  // The parallel arrays pair each argument with its field and its label: args[2] goes to
  // ipAddress, args[3] to netmask, args[4] to router. A bad args[4] therefore reports "invalid
  // router address: ...".
  for (size_t i = 2; i < args.size(); ++i) {
    auto v = ParseDcpAddress(args[i]);
    if (!v) return Usage(std::string("invalid ") + names[i - 2] + ": " + args[i]);
    *fields[i - 2] = *v;
  }
  if (args.size() == 4) s.router = s.ipAddress;  // a router equal to the own address means none
  if (s.ipAddress == 0 || s.netmask == 0) return Usage("the IP address and the netmask must not be 0.0.0.0");

  DcpSetIpResult r = DcpSetIpOnAdapter(args[0], mac, s);
  switch (r.outcome) {
    case DcpSetIpOutcome::Confirmed:
      std::printf("%s: %s %s %s\n", DcpMacText(mac).c_str(), DcpAddressText(s.ipAddress).c_str(),
                  DcpAddressText(s.netmask).c_str(), DcpAddressText(s.router).c_str());
      return kExitOk;
    case DcpSetIpOutcome::Refused:
      std::fprintf(stderr, "kv-dcp: the device %s refused the settings (result %d)\n", DcpMacText(mac).c_str(),
                   r.deviceResult);
      return kExitNoAnswer;
    case DcpSetIpOutcome::NoAnswer:
      std::fprintf(stderr, "kv-dcp: the device %s did not answer\n", DcpMacText(mac).c_str());
      return kExitNoAnswer;
    case DcpSetIpOutcome::Failed:
      break;
  }
  // Reached only through the Failed case, since every other listed outcome returns inside the
  // switch.
  return Failed(r.error, args[0]);
}

}  // namespace

int main(int argc, char** argv) {
  // "--help" or "-h" anywhere on the line wins, even after a command or beside invalid arguments.
  std::vector<std::string> args(argv + 1, argv + argc);
  for (const std::string& a : args)
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return kExitOk;
    }
  if (args.empty()) return Usage("no command given");
  const std::string command = args[0];
  // Removing the command lets SetIp and the list parsing treat args[0] as the first real argument.
  args.erase(args.begin());
  if (command == "interfaces") {
    if (!args.empty()) return Usage("interfaces takes no arguments");
    return Interfaces();
  }
  if (command == "list") {
    bool json = false;
    std::vector<std::string> rest;
    // --json may come before or after the interface. Any other argument starting with '-' is
    // rejected, and exactly one plain argument must remain.
    for (const std::string& a : args) {
      if (a == "--json") json = true;
      else if (!a.empty() && a[0] == '-') return Usage("unknown option " + a);
      else rest.push_back(a);
    }
    if (rest.size() != 1) return Usage("list needs exactly one interface");
    return List(rest[0], json);
  }
  if (command == "set-ip") return SetIp(args);
  return Usage("unknown command " + command);
}
