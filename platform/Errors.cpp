#include "platform/Errors.h"

#include <cerrno>
#include <cstring>

namespace platform {

Error::Error(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}

QString systemErrorText(int error) {
    switch (error) {
        // Opening and binding a socket.
        case EADDRINUSE:
            return QStringLiteral("a porta já está em uso");
        case EADDRNOTAVAIL:
            return QStringLiteral("o endereço não é de uma interface desta máquina");
        case EAFNOSUPPORT:
            return QStringLiteral("o sistema não oferece esse tipo de endereço de rede");
        case ENOBUFS:
            return QStringLiteral("faltou memória de rede ao sistema");
        // Files.
        case ENOSPC:
            return QStringLiteral("não há espaço livre no disco");
        case EFBIG:
            return QStringLiteral("o arquivo passaria do tamanho máximo permitido");
        case EDQUOT:
            return QStringLiteral("a cota de disco do usuário foi excedida");
        case EACCES:
        case EPERM:
            return QStringLiteral("permissão negada");
        case EROFS:
            return QStringLiteral("o sistema de arquivos é somente leitura");
        case ENAMETOOLONG:
            return QStringLiteral("nome de arquivo longo demais");
        case EIO:
            return QStringLiteral("erro de entrada e saída no disco");
        case ENOENT:
            return QStringLiteral("o arquivo ou a pasta não existe");
        case ENOTDIR:
            return QStringLiteral("uma parte do caminho não é uma pasta");
        case EISDIR:
            return QStringLiteral("o caminho é uma pasta");
        default:
            break;
    }
    // strerror would follow the locale that Qt sets from the user's environment.
    const char* description = strerrordesc_np(error);
    return QStringLiteral("erro do sistema %1 (%2)")
        .arg(error)
        .arg(description != nullptr ? QString::fromLatin1(description) : QStringLiteral("desconhecido"));
}

}  // namespace platform
