/*
 * Implements the network toolkit: each Find runs on a transport made for that call alone, and
 * LoadFileHead hands the path to ReadDicomFileHead.
 */
#include "dicom/toolkit.h"

#include "dicom/codec.h"

namespace dicom {

std::vector<DataSet> NetworkToolkit::Find(const DataSet& identifier, const std::string& localAe,
                                          const std::string& remoteAe, const std::string& host,
                                          int port, const Deadline& deadline) {
  // The transport is owned by this call and destroyed when Find returns or raises.
  const std::unique_ptr<Transport> transport = makeTransport_();
  return FindOverAssociation(*transport, AssociationParams{localAe, remoteAe, host, port, deadline},
                             identifier);
}

DataSet NetworkToolkit::LoadFileHead(const std::string& path, Tag lastNeeded) {
  return ReadDicomFileHead(path, lastNeeded);
}

}  // namespace dicom
