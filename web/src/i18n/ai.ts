// The AI example cards: conversations with a local assistant, on made-up stock.
export const zhCN = {
  title: "AI 助手能做什么",
  intro: "在本机的设置页开启 AI 接入、连接本机助手后，就能这样用自然语言查询和记录。以下是示例对话，数据为虚构，不会改动你的库存。",
  sample: "示例",
  you: "你",
  assistant: "助手",
  cards: {
    screws: {
      title: "查螺丝够不够",
      ask: "M3 的螺丝还够打一台打印机吗？",
      answer: "M3×8 还有 120 颗，够用；M3×12 只剩 18 颗，已低于提醒线 30 颗。要我把 M3×12 记进补货清单吗？",
    },
    inserts: {
      title: "一句话入库",
      ask: "刚到一盒热熔螺母，M3×5×4 200 颗，25 元，记上。",
      answer: "已生成入库计划：热熔螺母 M3×5×4，200 → 400 颗，实付 ¥25.00。你确认后才会写入。",
    },
    reel: {
      title: "按颜色挑耗材",
      ask: "下周要打 PETG 零件，哪些颜色还有库存？",
      answer: "PETG 在库 2 种：eSUN 蓝色 1 卷未拆封，SUNLU 透明 1 卷已拆封。建议先用已拆封的透明色。",
    },
  },
};

export const en: typeof zhCN = {
  title: "What an AI assistant can do",
  intro: "Turn on AI access in settings on this computer and connect a local assistant, then ask and record in plain words. These are sample conversations on made-up data; they never change your stock.",
  sample: "Sample",
  you: "You",
  assistant: "Assistant",
  cards: {
    screws: {
      title: "Enough screws?",
      ask: "Do I have enough M3 screws for another printer build?",
      answer: "M3×8: 120 left, plenty. M3×12: only 18, below your reminder at 30. Shall I put M3×12 on the restock list?",
    },
    inserts: {
      title: "Log a delivery in one line",
      ask: "A box of heat-set inserts just arrived: M3×5×4, 200 pieces, ¥25. Log it.",
      answer: "Plan ready: heat-set insert M3×5×4, 200 → 400 pieces, paid ¥25.00. Nothing is written until you confirm.",
    },
    reel: {
      title: "Pick filament by colour",
      ask: "I'm printing PETG parts next week. Which colours do I still have?",
      answer: "Two PETG specs in stock: eSUN Solid Blue, 1 sealed spool; SUNLU Transparent, 1 opened. Use up the opened transparent one first.",
    },
  },
};
