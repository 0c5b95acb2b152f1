// The sync controller's folder, key, LAN replication, device and place operations.

#include <QPointer>

#include "Support/ErrorDescriptions.h"
#include "Storage/V2Store.h"
#include "Sync/SyncErrorText.h"
#include "Sync/SyncSettingsStore.h"
#include "core/LANReplicationReplicator.h"
#include "core/OperationCatalogue.h"
#include "core/SecureStore.h"
#include "platform/Bookmark.h"
#include "platform/Json.h"
#include "platform/Keychain.h"
#include "platform/Text.h"
#include "platform/Uuid.h"

namespace ZurevEdaveMac {

using namespace ZurevEdaveCore;
namespace Bookmark = ZurevEdavePlatform::Bookmark;
namespace Text = ZurevEdavePlatform::Text;

void SyncSettingsStore::saveFolderBookmark(const std::filesystem::path &folder) {
    const bool accessing = Bookmark::startAccessing(folder);
    try {
        ZurevEdavePlatform::Bytes created = Bookmark::create(folder);
        bookmark_ = created;
        preferences_->set(bookmarkKey, created);
        folderName_ = Bookmark::resolve(created).path.filename().string();
        lastError_.reset();
        setStatus("已连接文件夹，等待同步");
        if (lanWanted()) startLANReplication();
    } catch (...) {
        setLastError(syncErrorDescription(std::current_exception()));
    }
    if (accessing) Bookmark::stopAccessing(folder);
}

void SyncSettingsStore::revealOrCreateKey() {
    std::optional<SyncEncryptionKey> key;
    try {
        bool created = false;
        key = loadOrCreateSyncKey(created);
    } catch (...) {
        setLastError(syncErrorDescription(std::current_exception()));
        return;
    }
    transferCode_ = key->exportCode();
    lastError_.reset();
    setStatus("密钥已保存在本机钥匙串；请把同一密钥导入 iPhone。");
    if (lanWanted()) startLANReplication();
}

void SyncSettingsStore::importKey(const std::string &text) {
    std::optional<SyncEncryptionKey> key;
    try {
        key = TavikSecureStore::importSyncKey(Text::trimmed(text));
    } catch (...) {
        setLastError("同步密钥无效：" + syncErrorDescription(std::current_exception()));
        return;
    }
    transferCode_ = key->exportCode();
    lastError_.reset();
    setStatus("同步密钥已导入");
    if (lanWanted()) startLANReplication();
}

void SyncSettingsStore::startLANReplication() {
    if (!bookmark_ || !database_->localDeviceIdentifier()) {
        setLANStatus("先连接共享复制文件夹并登记本机设备");
        return;
    }
    Bookmark::Resolved resolved;
    try {
        resolved = Bookmark::resolve(*bookmark_);
        if (resolved.isStale) {
            ZurevEdavePlatform::Bytes fresh = Bookmark::create(resolved.path);
            bookmark_ = fresh;
            preferences_->set(bookmarkKey, fresh);
        }
    } catch (...) {
        setLANStatus("局域网复制未启动：" + syncErrorDescription(std::current_exception()));
        return;
    }
    if (isLANReplicating_ && lanFolderURL_ == resolved.path) return;
    stopLANReplication();
    if (!Bookmark::startAccessing(resolved.path)) {
        setLANStatus("复制文件夹授权失效；重新选择文件夹后再启用局域网复制");
        return;
    }
    std::optional<SyncEncryptionKey> key;
    try {
        key = TavikSecureStore::loadSyncKey();
    } catch (...) {
        Bookmark::stopAccessing(resolved.path);
        setLANStatus("局域网复制未启动：" + syncErrorDescription(std::current_exception()));
        return;
    }
    const auto device = database_->localDeviceIdentifier();
    if (!device) {
        Bookmark::stopAccessing(resolved.path);
        setLANStatus("本机设备身份不可用");
        return;
    }
    auto replicator =
        std::make_unique<TavikLANReplicator>(*device, ReplicationDirectory(resolved.path), *key, lanLinkFactory_);
    // The replicator reports on this thread through the event loop; a late
    // report after this store is gone reaches nobody.
    replicator->describeError = ErrorDescriptions::describe;
    QPointer<SyncSettingsStore> self(this);
    replicator->onStatusChange = [self](const std::string &status) {
        if (self) self->setLANStatus(status);
    };
    replicator->onObjectsReceived = [self] {
        if (self) self->synchronize();
    };
    lanFolderURL_ = resolved.path;
    lanReplicator_ = std::move(replicator);
    isLANReplicating_ = true;
    setLANStatus("正在查找同一 Tavik Zazar 的局域网设备");
    lanReplicator_->start();
    synchronize();
}

void SyncSettingsStore::stopLANReplication() {
    if (lanReplicator_) {
        lanReplicator_->stop();
        lanReplicator_.reset();
    }
    if (lanFolderURL_) {
        Bookmark::stopAccessing(*lanFolderURL_);
        lanFolderURL_.reset();
    }
    isLANReplicating_ = false;
    setLANStatus(lanWanted() ? "等待局域网复制重新连接" : "局域网复制未启动");
}

std::optional<TavikDeviceID> SyncSettingsStore::localDeviceID() const {
    return database_->localDeviceIdentifier();
}

void SyncSettingsStore::retireDevice(const TavikDeviceID &device) {
    if (database_->retireDevice(device)) {
        refreshDevices();
        isVerified_ = false;
        setStatus("设备已标记退役；状态会随下一次同步传播。");
        return;
    }
    setLastError(database_->lastError().value_or("无法退役设备"));
}

void SyncSettingsStore::savePlaceDecision(const TavikPlace &place, const std::string &name,
                                          const std::string &semanticType) {
    // The decision's keys in their declared order, as the other devices write them.
    std::string payload;
    try {
        payload = "{\"name\":" + ZurevEdavePlatform::encodeJson(Text::trimmed(name)) +
                  ",\"semanticType\":" + ZurevEdavePlatform::encodeJson(Text::trimmed(semanticType)) +
                  ",\"isConfirmed\":true}";
    } catch (const std::exception &) {
        setLastError(database_->lastError().value_or("地点确认无法保存"));
        return;
    }
    StateOperationDraft draft{ZurevEdavePlatform::Uuid::random(), place.id, "identity", "place.identity.set",
                              ZurevEdavePlatform::Bytes(payload.begin(), payload.end())};
    const auto appended = database_->appendStateOperationsAtomically({draft});
    if (!appended || appended->empty()) {
        setLastError(database_->lastError().value_or("地点确认无法保存"));
        return;
    }
    if (!database_->rebuildPlaces()) {
        setLastError(database_->lastError().value_or("地点投影重建失败"));
        return;
    }
    refreshDevices();
    isVerified_ = false;
    setStatus("地点决定已保存；会随下次同步传播。");
}

}  // namespace ZurevEdaveMac
