#include "tools/npzhost/page/browser/kept_plugin_host.h"

#include <utility>

namespace npzhost::page {

PluginHost& KeptPluginHost::HostFor(const std::wstring& path) {
  if (host_ && (ended_ || path != path_)) {
    End();
    host_.reset();
  }
  if (!host_) {
    host_ = std::make_unique<PluginHost>();
    path_ = path;
    ready_ = false;
    ended_ = false;
  }
  return *host_;
}

void KeptPluginHost::End() {
  if (!host_ || ended_) return;
  if (ready_) host_->Stop();
  host_->onProcessEnd = nullptr;
  onHang = nullptr;
  secondsLeft = nullptr;
  ready_ = false;
  ended_ = true;
}

void KeptPluginHost::RunOutOfProcess(plugin_process::ProcessSettings settings) {
  settings.onHang = [this](const std::string& call, double seconds) {
    if (onHang) onHang(call, seconds);
  };
  // With no page to bound it, a wait is bounded by the hang's own limits.
  settings.secondsLeft = [this] { return secondsLeft ? secondsLeft() : 1e9; };
  host_->RunOutOfProcess(settings);
}

}  // namespace npzhost::page
