// A stand-in for the update server, for tests and trials: it speaks the update protocol on
// 127.0.0.1 only and answers each request as a script says.
//
//   update_server.exe --script FILE [--port N] [--port-file FILE] [--log FILE]
//
// Script: one rule per line, "on TOKEN ACTION[; ACTION...]". A request is answered by the first
// rule whose TOKEN it contains and that is not used up; rules with the same TOKEN are used in
// turn, the last one stays. Actions:
//   send TEXT            writes TEXT in one piece (escapes: \xHH, \r, \n, \\; \xA4 is the
//                        currency sign of the protocol)
//   sendparts N TEXT     writes TEXT in pieces of N bytes
//   file PAYLOAD [N]     writes the file reply around the bytes of PAYLOAD (made with
//                        "floaterctl update pack"), in pieces of N bytes (default: one piece)
//   filecut PAYLOAD N    writes only the first N bytes of that file reply (follow it with
//                        "close" for a server that breaks off)
//   pause MS             waits before the next action
//   close                closes the connection
//   silent               answers nothing
// Every request is appended to the log as one line ("¤" written as "~").
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Rule {
  std::string token;
  std::vector<std::string> actions;
};

std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char c = text[++i];
    if (c == 'r') out += '\r';
    else if (c == 'n') out += '\n';
    else if (c == 'x' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else out += c;
  }
  return out;
}

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::vector<Rule> ReadScript(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read the script " + name);
  std::vector<Rule> rules;
  std::string line;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    if (line.rfind("on ", 0) != 0) throw std::runtime_error("not a rule: " + line);
    std::istringstream words(line.substr(3));
    Rule rule;
    words >> rule.token;
    std::string rest;
    std::getline(words, rest);
    std::stringstream actions(rest);
    std::string action;
    while (std::getline(actions, action, ';'))
      if (!Trim(action).empty()) rule.actions.push_back(Trim(action));
    rules.push_back(rule);
  }
  return rules;
}

std::string ReadFileBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + name);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void SendAll(SOCKET s, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const int n = ::send(s, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
    if (n <= 0) throw std::runtime_error("send failed");
    sent += static_cast<size_t>(n);
  }
}

void SendInParts(SOCKET s, const std::string& bytes, size_t part) {
  if (part == 0) part = bytes.size();
  for (size_t at = 0; at < bytes.size(); at += part) {
    SendAll(s, bytes.substr(at, part));
    if (at + part < bytes.size()) ::Sleep(2);  // so that the pieces arrive as separate reads
  }
}

// Carries out one rule's actions; false when the connection is to be closed.
bool Answer(SOCKET s, const Rule& rule) {
  for (const std::string& action : rule.actions) {
    std::istringstream words(action);
    std::string verb;
    words >> verb;
    std::string rest;
    std::getline(words, rest);
    if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    if (verb == "send") {
      SendAll(s, Unescape(rest));
    } else if (verb == "sendparts") {
      std::istringstream args(rest);
      size_t part = 0;
      args >> part;
      std::string text;
      std::getline(args, text);
      SendInParts(s, Unescape(Trim(text)), part);
    } else if (verb == "file") {
      std::istringstream args(rest);
      std::string payload;
      size_t part = 0;
      args >> payload >> part;
      SendInParts(s,
                  "#DATASTART#\xA4RETNEWCLIENT:" + ReadFileBytes(payload) +
                      ":RETNEWCLIENT\xA4#DATAEND#\r\n",
                  part);
    } else if (verb == "filecut") {
      std::istringstream args(rest);
      std::string payload;
      size_t length = 0;
      args >> payload >> length;
      SendAll(s, ("#DATASTART#\xA4RETNEWCLIENT:" + ReadFileBytes(payload)).substr(0, length));
    } else if (verb == "pause") {
      ::Sleep(static_cast<DWORD>(std::stoul(rest)));
    } else if (verb == "close") {
      return false;
    } else if (verb != "silent") {
      throw std::runtime_error("unknown action: " + action);
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string scriptName, portFile, logName;
  int port = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--script") scriptName = argv[i + 1];
    else if (option == "--port") port = std::stoi(argv[i + 1]);
    else if (option == "--port-file") portFile = argv[i + 1];
    else if (option == "--log") logName = argv[i + 1];
  }
  if (scriptName.empty()) {
    std::cerr << "usage: update_server --script FILE [--port N] [--port-file FILE] [--log FILE]\n";
    return 2;
  }
  try {
    const std::vector<Rule> rules = ReadScript(scriptName);
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
    SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // loopback only, always
    address.sin_port = htons(static_cast<u_short>(port));
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 4) != 0)
      throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port));
    int length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    if (!portFile.empty()) {
      // Written whole under another name first, so a reader never sees half a number.
      std::ofstream(portFile + ".tmp") << port << '\n';
      std::remove(portFile.c_str());
      std::rename((portFile + ".tmp").c_str(), portFile.c_str());
    }
    std::cout << "listening on 127.0.0.1:" << port << std::endl;

    std::map<std::string, size_t> used;  // token -> rules of it used so far
    for (;;) {
      SOCKET client = ::accept(listener, nullptr, nullptr);
      if (client == INVALID_SOCKET) continue;
      std::string pending;
      bool open = true;
      char buffer[4096];
      while (open) {
        const int n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        pending.append(buffer, static_cast<size_t>(n));
        // A request is whole once its closing currency sign has come.
        size_t first, second;
        while ((first = pending.find('\xA4')) != std::string::npos &&
               (second = pending.find('\xA4', first + 1)) != std::string::npos) {
          const std::string request = pending.substr(first, second - first + 1);
          pending.erase(0, second + 1);
          if (!logName.empty()) {
            std::string shown = request;
            for (char& c : shown)
              if (c == '\xA4') c = '~';
            std::ofstream(logName, std::ios::app) << shown << '\n';
          }
          std::vector<size_t> matching;
          for (size_t i = 0; i < rules.size(); ++i)
            if (request.find(rules[i].token) != std::string::npos) matching.push_back(i);
          if (matching.empty()) continue;
          size_t& turn = used[rules[matching.front()].token];
          const Rule& rule = rules[matching[std::min(turn, matching.size() - 1)]];
          ++turn;
          if (!Answer(client, rule)) {
            open = false;
            break;
          }
        }
      }
      ::closesocket(client);
    }
  } catch (const std::exception& error) {
    std::cerr << "update_server: " << error.what() << '\n';
    return 2;
  }
}
