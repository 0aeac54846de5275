// The shared controls' own notices.
export const zhCN = {
  part: {
    failed: "这部分界面未能加载，请检查与Norrin的连接后重试",
    retry: "重试",
    close: "关闭",
  },
};

export const en: typeof zhCN = {
  part: {
    failed: "This part of the page could not be loaded. Check the connection to Norrin and try again.",
    retry: "Try again",
    close: "Close",
  },
};
