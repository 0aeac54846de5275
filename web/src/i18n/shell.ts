// The frame around every screen: tabs, start-up, offline screen, connection notices.
export const zhCN = {
  appName: "Norrin",
  tabs: { library: "耗材库", accessories: "配件库", stats: "统计分析", settings: "设置" },
  nav: "主导航",
  starting: "正在连接服务…",
  offline: {
    title: "无法连接到 Norrin 服务",
    body: "浏览器没有收到服务的应答。请确认服务已启动，然后重试；也可以先用示例数据看看离线演示。",
    detail: "错误信息：{message}",
    retry: "重试",
    demo: "进入离线演示",
  },
  demo: {
    banner: "离线演示：这里是示例数据，保存在本浏览器中，不会写入你的库存。",
    reset: "恢复示例数据",
    resetDone: "已恢复示例数据",
    connect: "连接服务",
  },
  connection: {
    lost: "与服务的连接已中断，正在重试…",
    back: "已重新连接",
  },
  common: {
    close: "关闭",
    cancel: "取消",
    save: "保存",
    confirm: "确认",
    delete: "删除",
    edit: "编辑",
    retry: "重试",
    loading: "加载中…",
    none: "—",
  },
};

export const en: typeof zhCN = {
  appName: "Norrin",
  tabs: { library: "Filament", accessories: "Accessories", stats: "Statistics", settings: "Settings" },
  nav: "Main navigation",
  starting: "Connecting to the server…",
  offline: {
    title: "Can't reach the Norrin server",
    body: "The browser got no answer from the server. Make sure it is running and try again, or look around the offline demo with sample data.",
    detail: "Error: {message}",
    retry: "Retry",
    demo: "Try the offline demo",
  },
  demo: {
    banner: "Offline demo: sample data kept in this browser. Nothing here touches your inventory.",
    reset: "Reset sample data",
    resetDone: "Sample data restored",
    connect: "Connect to server",
  },
  connection: {
    lost: "Lost the connection to the server. Retrying…",
    back: "Connected again",
  },
  common: {
    close: "Close",
    cancel: "Cancel",
    save: "Save",
    confirm: "Confirm",
    delete: "Delete",
    edit: "Edit",
    retry: "Retry",
    loading: "Loading…",
    none: "—",
  },
};
