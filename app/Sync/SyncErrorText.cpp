#include "Sync/SyncErrorText.h"

#include "Shell/UserFacingError.h"
#include "core/IdentityAndEvents.h"
#include "core/ReplicationCrypto.h"
#include "core/SecureReplicationIO.h"
#include "core/SecureStore.h"
#include "core/SyncRunReport.h"
#include "platform/Bookmark.h"
#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/Json.h"

namespace ZurevEdaveMac {

using namespace ZurevEdaveCore;

namespace {

std::string cryptoText(ReplicationCryptoError::Kind kind) {
    switch (kind) {
        case ReplicationCryptoError::Kind::invalidKey:
            return "同步密钥长度不正确";
        case ReplicationCryptoError::Kind::malformedKey:
            return "同步密钥格式不正确";
        case ReplicationCryptoError::Kind::digestMismatch:
            return "复制对象摘要不一致";
        case ReplicationCryptoError::Kind::malformedCiphertext:
            return "复制对象无法解密或已损坏";
    }
    return "同步密钥无效";
}

std::string protocolText(TavikProtocolError::Kind kind) {
    switch (kind) {
        case TavikProtocolError::Kind::emptyBatch:
            return "同步批次为空";
        case TavikProtocolError::Kind::mixedDeviceBatch:
            return "同步批次混有多台设备的数据";
        case TavikProtocolError::Kind::duplicateEventID:
            return "同步批次含重复的事件编号";
        case TavikProtocolError::Kind::duplicateSequence:
            return "同步批次含重复的序号";
        case TavikProtocolError::Kind::nonContiguousBatch:
            return "同步批次的序号不连续";
        case TavikProtocolError::Kind::invalidFrontier:
            return "同步进度记录无效";
        case TavikProtocolError::Kind::invalidArtifactSet:
            return "AI 结果修订集合无效";
    }
    return "同步数据不符合协议";
}

}  // namespace

std::string syncErrorDescription(const std::exception_ptr &error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const TavikSyncCoordinatorError &) {
        return "本机设备身份不可用";
    } catch (const TavikSyncStoreError &caught) {
        return caught.message();
    } catch (const SecureStoreError &caught) {
        return caught.description();
    } catch (const ReplicationCryptoError &caught) {
        return cryptoText(caught.kind());
    } catch (const TavikProtocolError &caught) {
        return protocolText(caught.kind());
    } catch (const ReplicationIOError &caught) {
        if (caught.kind() == ReplicationIOError::Kind::immutableObjectCollision)
            return "复制文件夹中已有同名但内容不同的对象：" + caught.objectID();
        return "复制对象路径无效";
    } catch (const ZurevEdavePlatform::Bookmark::BookmarkError &) {
        return "已保存的文件夹授权无法识别";
    } catch (const ZurevEdavePlatform::JsonError &) {
        return "同步数据格式无法读取";
    } catch (const ZurevEdavePlatform::Crypto::CryptoError &) {
        return "加密运算失败";
    } catch (const ZurevEdavePlatform::Files::FileError &caught) {
        const std::string text = UserFacingError::message(caught);
        if (text != caught.what()) return "复制文件夹读写失败：" + text;
        return "复制文件夹读写失败（错误码 " + std::to_string(caught.code()) + "）：" + caught.path().string();
    } catch (const std::exception &caught) {
        return UserFacingError::message(caught);
    } catch (...) {
        return "未知错误";
    }
}

}  // namespace ZurevEdaveMac
