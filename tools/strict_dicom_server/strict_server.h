#pragma once
// A small C-FIND server that keeps to the letter of the query rules where real servers are
// lenient: it takes only the FIND classes it is configured for, a PATIENT-level query only under
// Patient Root, and a query that leaves out the unique keys above its level only when relational
// queries were negotiated. It answers from a fixed set of objects. The image count is tested
// against it; it listens on 127.0.0.1 only.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "dicom/data_set.h"
#include "dicom/pdu.h"

namespace strictdicom {

struct ServerConfig {
  std::string aeTitle = "STRICTQR";  // a request calling another is rejected
  bool patientRoot = true;
  bool studyRoot = true;
  // Relational queries, only for a client that asked for them by extended negotiation.
  bool relational = true;
  // Number of Patient Related Instances at PATIENT level; without it the count asks further.
  bool patientCounts = false;
  // The status that ends every C-FIND (0x0000 success, 0xB000 a warning, ...).
  std::uint16_t finalStatus = 0x0000;
  // One data set per object, with its patient, study, series and instance keys.
  std::vector<dicom::DataSet> objects;
};

// Two patients as tools/dicomdata has them: 19121212-1212 with 5 objects in 2 studies and 3
// series, 192003033038 with 4.
std::vector<dicom::DataSet> SampleObjects();

// One association's side of the server: the PDUs to answer each PDU with.
class FindService {
 public:
  explicit FindService(const ServerConfig& config) : config_(config) {}
  // `finished` becomes true when the association is over and the connection is to be closed.
  std::vector<dicom::Pdu> Answer(const dicom::Pdu& pdu, bool& finished);

 private:
  struct Context {
    std::uint8_t id = 0;
    std::string sopClass;
    bool relational = false;
  };
  std::vector<dicom::Pdu> Associate(const dicom::AssociatePdu& rq, bool& finished);
  std::vector<dicom::Pdu> Data(const dicom::PDataPdu& data);
  std::vector<dicom::Pdu> Find(const Context& context, const dicom::DataSet& command,
                               const dicom::DataSet& identifier);
  // A failure status with its reason, or 0 and the matches.
  std::uint16_t Match(const Context& context, const dicom::DataSet& identifier,
                      std::vector<dicom::DataSet>& matches, std::string& reason) const;

  const ServerConfig& config_;
  std::vector<Context> contexts_;
  std::string command_, identifier_;
  bool haveCommand_ = false;
};

// Serves associations one after another on 127.0.0.1 in a thread of its own until destroyed.
class Server {
 public:
  // `port` 0 takes a free one. Raises std::runtime_error when it cannot listen.
  explicit Server(ServerConfig config, int port = 0);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  int Port() const { return port_; }

 private:
  void Run();
  void ServeConnection(int socket);

  ServerConfig config_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace strictdicom
