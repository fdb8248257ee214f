#pragma once
// The download manager's own messages, shown to the operator as they stand.
#include <string>
#include <utility>

#include "rtl/exceptions.h"

namespace qelvo::download {

// A file step of the download manager that failed: the message is the documented
// Portuguese text the installer shows; Reason (English, no path) and Path (the file it
// names, in the component's form) let a front end in another language say the same.
class EQvFileError : public Exception {
 public:
  EQvFileError(std::string message, std::string reason, std::string path)
      : Exception(std::move(message)), Reason(std::move(reason)), Path(std::move(path)) {}
  std::string Reason;
  std::string Path;
};

inline constexpr const char* kMsgWrongOwner = "Essa Classe deve ser instanciada por TQvDownload";
inline constexpr const char* kMsgNoProtocol =
    "Antes de iniciar o download, defina o protocolo a ser usado HTTP ou FTP!";
inline constexpr const char* kMsgNoFileName = "Favor informar o nome do arquivo para download!";
// %s: the file that could not be deleted.
inline constexpr const char* kMsgCannotDelete = "Não foi possível excluir o arquivo: %s";
// A name the server chose (Content-Disposition) that already names a file in the folder.
inline std::string MsgServerNameExists(const std::string& name, const std::string& folder) {
  return "O servidor indicou o nome " + name + ", que já existe em " + folder +
         "; o arquivo existente não será substituído";
}
// %s, %s: part file, final name.
inline constexpr const char* kMsgCannotRename = "Não foi possível renomear o arquivo: %s para %s";

}  // namespace qelvo::download
