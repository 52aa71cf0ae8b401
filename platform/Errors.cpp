/*
 * Error keeps its QString message and hands runtime_error the UTF-8 form for what().
 * systemErrorText turns an errno value into a fixed Portuguese phrase, grouped by the socket and
 * file operations that raise it. Any other number falls through the switch to a line giving the
 * number and the C library's untranslated description.
 */
#include "platform/Errors.h"

#include <cerrno>
#include <cstring>

namespace platform {

// toStdString converts to UTF-8, so what() carries the same text as message().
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
        // EACCES and EPERM read the same to the user.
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
        // What opening or reading a file can meet besides.
        case EMFILE:
            return QStringLiteral("o programa tem arquivos abertos demais");
        case ENFILE:
            return QStringLiteral("o sistema tem arquivos abertos demais");
        case ELOOP:
            return QStringLiteral("há links simbólicos demais no caminho");
        case ENXIO:
        case ENODEV:
            return QStringLiteral("o dispositivo não existe ou não está conectado");
        case EBUSY:
            return QStringLiteral("o arquivo ou o dispositivo está ocupado");
        // Where EWOULDBLOCK equals EAGAIN, a second label with the same value would not compile,
        // hence the preprocessor test.
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
            return QStringLiteral("o arquivo está em uso por outro programa");
        case ETXTBSY:
            return QStringLiteral("o arquivo é um programa em execução");
        case ENOMEM:
            return QStringLiteral("não há memória suficiente");
        case ESTALE:
            return QStringLiteral("o arquivo na rede não está mais disponível");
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
