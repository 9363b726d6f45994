/*
 * Composes the Chinese texts of the stress set, from company names and addresses to follow-up
 * notes, payment remarks and file names, by joining entries drawn from fixed word tables. Every
 * choice is drawn from the Random that the caller passes in, and the functions keep no state of
 * their own. The number and order of draws are therefore part of the result: adding a table entry
 * or one more draw can change the texts that follow for the same seed. Optional fields come back
 * as empty strings, and repeated texts are not filtered out.
 */
#include "vocabulary.h"

#include <cstdio>
#include <iterator>

namespace velmora::stress {
namespace {

// The code and the districts belong to the city, so a customer's landline and address agree. There
// must be exactly four districts, because addressOf draws an index from 0 to 3; a shorter list
// would leave a null pointer there.
struct City {
  const char* province;  // empty for the four cities directly under the state
  const char* name;
  const char* areaCode;
  const char* districts[4];
};

// City names stand without 市, which the address always adds and the company name adds half the
// time; province names carry their full ending.
const City kCities[] = {
    {"", "北京", "010", {"朝阳区", "海淀区", "丰台区", "大兴区"}},
    {"", "上海", "021", {"浦东新区", "闵行区", "徐汇区", "嘉定区"}},
    {"", "天津", "022", {"滨海新区", "西青区", "南开区", "河西区"}},
    {"", "重庆", "023", {"渝北区", "江北区", "九龙坡区", "南岸区"}},
    {"广东省", "广州", "020", {"天河区", "番禺区", "白云区", "黄埔区"}},
    {"广东省", "深圳", "0755", {"南山区", "福田区", "宝安区", "龙岗区"}},
    {"广东省", "佛山", "0757", {"南海区", "顺德区", "禅城区", "三水区"}},
    {"广东省", "东莞", "0769", {"松山湖", "长安镇", "虎门镇", "南城街道"}},
    {"浙江省", "杭州", "0571", {"西湖区", "滨江区", "萧山区", "余杭区"}},
    {"浙江省", "宁波", "0574", {"鄞州区", "江北区", "北仑区", "海曙区"}},
    {"浙江省", "温州", "0577", {"鹿城区", "瓯海区", "龙湾区", "乐清市"}},
    {"浙江省", "绍兴", "0575", {"越城区", "柯桥区", "上虞区", "诸暨市"}},
    {"江苏省", "南京", "025", {"江宁区", "鼓楼区", "建邺区", "栖霞区"}},
    {"江苏省", "苏州", "0512", {"工业园区", "吴中区", "相城区", "昆山市"}},
    {"江苏省", "无锡", "0510", {"新吴区", "滨湖区", "梁溪区", "江阴市"}},
    {"江苏省", "常州", "0519", {"武进区", "新北区", "天宁区", "钟楼区"}},
    {"四川省", "成都", "028", {"高新区", "武侯区", "锦江区", "双流区"}},
    {"湖北省", "武汉", "027", {"洪山区", "江汉区", "东西湖区", "武昌区"}},
    {"陕西省", "西安", "029", {"雁塔区", "未央区", "长安区", "碑林区"}},
    {"湖南省", "长沙", "0731", {"岳麓区", "雨花区", "开福区", "天心区"}},
    {"河南省", "郑州", "0371", {"金水区", "二七区", "中原区", "郑东新区"}},
    {"山东省", "青岛", "0532", {"黄岛区", "市南区", "崂山区", "城阳区"}},
    {"山东省", "济南", "0531", {"历下区", "槐荫区", "历城区", "章丘区"}},
    {"福建省", "厦门", "0592", {"思明区", "湖里区", "集美区", "海沧区"}},
    {"福建省", "福州", "0591", {"鼓楼区", "仓山区", "晋安区", "闽侯县"}},
    {"安徽省", "合肥", "0551", {"蜀山区", "包河区", "庐阳区", "瑶海区"}},
    {"辽宁省", "沈阳", "024", {"浑南区", "和平区", "铁西区", "沈河区"}},
    {"辽宁省", "大连", "0411", {"甘井子区", "沙河口区", "中山区", "金州区"}},
    {"云南省", "昆明", "0871", {"五华区", "盘龙区", "官渡区", "呈贡区"}},
    {"广西壮族自治区", "南宁", "0771", {"青秀区", "西乡塘区", "江南区", "良庆区"}},
};

const char* const kBrands[] = {
    "恒达", "华信", "鑫源", "宏图", "金盛", "远航", "中联", "天润", "博远", "瑞丰", "永盛", "海川", "东方", "新宇",
    "嘉禾", "启明", "卓越", "同创", "汇通", "安泰", "浩然", "锦程", "盛世", "华美", "凯旋", "信达", "众诚", "德润",
    "力拓", "正阳", "北辰", "鼎盛", "宝丰", "晨光", "明辉", "祥和", "立信", "万和", "泰康", "金桥", "长青", "润泽",
    "弘毅", "银河", "蓝海", "星辰", "华泰", "中科", "国宏", "佳航", "隆基", "聚源", "兴业", "协力", "天成", "百川",
    "宇通", "和利", "飞扬", "鸿运"};

const char* const kIndustries[] = {
    "建筑工程", "机电设备", "暖通空调", "智能科技", "环保科技", "装饰工程", "消防工程", "电气安装", "物业管理",
    "贸易",     "商贸",     "实业",     "建材",     "钢结构",   "水处理设备", "自动化",  "信息技术", "给排水工程",
    "园林绿化", "制冷设备", "电力工程", "安防科技", "节能科技", "机械制造", "供应链管理", "净化工程"};

// The plain form takes four of the eight entries, which makes it more frequent than any other
// without a separate table of weights.
const char* const kCompanyForms[] = {"有限公司", "有限公司", "有限公司", "有限公司", "有限责任公司",
                                     "股份有限公司", "集团有限公司", "工程有限公司"};

const char* const kBranches[] = {"第一分公司", "第二分公司", "华东分公司", "华南分公司", "经营部", "项目部"};

const char* const kSurnames[] = {"王", "李", "张", "刘", "陈", "杨", "黄", "赵", "吴", "周", "徐", "孙", "马",
                                 "朱", "胡", "郭", "何", "高", "林", "罗", "郑", "梁", "谢", "宋", "唐", "许",
                                 "韩", "冯", "邓", "曹", "彭", "曾", "肖", "田", "董", "袁", "潘", "蒋", "蔡",
                                 "余", "杜", "叶", "程", "苏", "魏", "吕", "丁", "沈", "姚", "卢", "欧阳", "司马"};

// Some entries are already two characters long, so a name that draws two of them can have four
// characters after the surname.
const char* const kGivenChars[] = {"伟", "芳", "娜", "敏", "静", "丽", "强", "磊", "军", "洋", "勇", "艳",
                                   "杰", "娟", "涛", "明", "超", "秀英", "霞", "平", "刚", "桂英", "建华", "文",
                                   "华", "红", "志强", "海", "晓东", "丹", "萍", "鹏", "辉", "婷", "斌", "宇"};

// These follow a surname directly and replace the given name, as in 王经理.
const char* const kTitles[] = {"经理", "总", "工", "主任", "科长", "老师"};

const char* const kRoads[] = {"人民路", "解放路", "中山路", "建设路", "和平路", "长江路", "黄河路", "文化路",
                              "科技路", "创业大道", "学府路", "迎宾大道", "工业园路", "新华路", "滨江大道", "体育路"};

const char* const kBuildings[] = {"国际大厦", "科技园", "商务中心", "创业园", "金融港", "产业园", "广场"};

const char* const kSources[] = {"展会", "转介绍", "网络推广", "电话营销", "老客户", "招投标", "上门拜访", "公众号"};

const char* const kTags[] = {"重点客户", "长期合作", "价格敏感", "回款慢", "政府项目", "新开发", "VIP", "需回访",
                             "有二期", "决策链长"};

const char* const kCustomerRemarks[] = {
    "年底有集中采购计划，注意提前备货。",
    "对接人刚换，需重新建立联系。",
    "开票信息已确认，每月25日前对账。",
    "只接受银行承兑汇票，付款周期较长。",
    "老板比较看重售后响应速度，报价不必压得太低。",
    "去年合作的项目验收顺利，客户评价不错，今年可重点跟进扩建部分。"};

const char* const kTopics[] = {"新项目需求", "报价细节", "合同条款", "付款进度", "施工安排", "设备选型",
                               "售后维保",   "验收事宜", "图纸变更", "发票开具", "样品确认", "年度框架协议"};

const char* const kReactions[] = {"客户表示满意", "需要内部讨论后答复", "希望价格再优惠一些", "暂无采购计划",
                                  "约定下周面谈", "要求补充技术资料", "已提交领导审批", "对工期有顾虑",
                                  "同意按方案推进", "正在比较其他供应商"};

// The empty last entry lets a sentence end without a next step.
const char* const kNextSteps[] = {"下次带上样品。", "先发一版报价。", "安排技术同事一起过去。", "等对方采购流程。",
                                  "月底再跟进一次。", "准备合同草稿。", ""};

const char* const kQuoteSubjects[] = {"空调系统改造", "消防管网安装", "配电柜更换",  "办公区装修",   "监控系统升级",
                                      "水泵维保",     "钢结构厂房",   "净化车间",    "冷库建设",     "照明节能改造",
                                      "电梯加装",     "屋面防水",     "新风系统",    "弱电综合布线", "污水处理设备"};

const char* const kQuoteForms[] = {"报价", "报价单", "报价方案", "预算书", "清单报价"};

const char* const kSites[] = {"大厦", "科技园", "中学", "医院", "厂房", "商业广场", "住宅小区", "物流园", "酒店",
                              "办公楼"};

const char* const kWorks[] = {"暖通工程", "消防改造工程", "机电安装工程", "装修项目", "智能化项目", "供配电工程",
                              "给排水工程", "维保服务", "设备采购项目", "节能改造项目"};

// Half of the entries are empty, so many projects have no phase in their name.
const char* const kPhases[] = {"一期", "二期", "三期", "", "", ""};

const char* const kProjectRemarks[] = {"甲方要求春节前完工。", "需提供三年质保。", "分包部分由甲方指定。",
                                       "合同含税价，税率 9%。", "已交履约保证金。"};

const char* const kLogNotes[] = {
    "现场勘察完成，确认管线走向。",       "材料已进场，数量核对无误。",     "完成隐蔽工程验收。",
    "甲方提出局部变更，待出变更单。",     "施工队伍进场，开始主体施工。",   "设备调试完成，运行正常。",
    "因天气原因停工一天。",               "召开周例会，确认下周进度计划。", "提交竣工资料。",
    "完成阶段验收，甲方签字确认。",       "安全检查发现两处隐患，已整改。", "与监理沟通付款节点。"};

const char* const kFileNames[] = {"施工合同.pdf",    "报价单 第2版.pdf", "竣工验收报告.docx", "设备清单.xlsx",
                                  "发票扫描件.pdf",  "施工图纸.dwg",     "变更签证单.pdf",    "会议纪要.docx",
                                  "进度计划表.xlsx", "质保书.pdf"};

const char* const kFileStems[] = {"现场照片", "IMG", "图纸", "签收单"};
const char* const kFileExts[] = {".jpg", ".png", ".pdf", ".dwg"};

// Builds the number as text, so leading zeros stay: four digits may come out as "0042".
std::string digits(Random& rng, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += static_cast<char>('0' + rng.between(0, 9));
  return s;
}

// One name in five is a surname with a title. The rest get a given name from one draw, or from two
// in three cases out of ten.
std::string personName(Random& rng) {
  std::string name = rng.pick(kSurnames);
  if (rng.chance(0.2)) return name + rng.pick(kTitles);
  name += rng.pick(kGivenChars);
  if (rng.chance(0.3)) name += rng.pick(kGivenChars);
  return name;
}

// Two digits of prefix and nine more make the eleven of a mainland mobile number.
std::string mobile(Random& rng) {
  static const char* const kPrefixes[] = {"13", "15", "17", "18", "19"};
  return std::string(rng.pick(kPrefixes)) + digits(rng, 9);
}

// Eight digits follow the area code, the first from 2 to 8, so the number never starts with 0 or
// 1: for example 010-62345678.
std::string landline(Random& rng, const City& city) {
  return std::string(city.areaCode) + "-" + std::to_string(rng.between(2, 8)) + digits(rng, 7);
}

std::string phoneOf(Random& rng, const City& city) {
  // The draw answers the index of a weight, and the weights add up to 100. The longest result has
  // both numbers: 11 characters, 3 for the separator and up to 13 for the landline make 27, within
  // the 30 that the phone column allows.
  switch (rng.weighted({72, 18, 5, 5})) {
    case 0:
      return mobile(rng);
    case 1:
      return landline(rng, city);
    case 2:
      return mobile(rng) + " / " + landline(rng, city);
    default:
      return "";
  }
}

// Goes from the largest unit to the smallest, as in 广东省广州市天河区人民路12号. For the cities without a
// province the first part adds nothing and the text starts with the city.
std::string addressOf(Random& rng, const City& city) {
  if (rng.chance(0.05)) return "";
  std::string a = city.province;
  a += city.name;
  a += "市";
  a += city.districts[rng.between(0, 3)];
  a += rng.pick(kRoads);
  a += std::to_string(rng.between(1, 999));
  a += "号";
  if (rng.chance(0.4)) {
    a += rng.pick(kBrands);
    a += rng.pick(kBuildings);
    a += std::to_string(rng.between(1, 30)) + "层";
  }
  // This part does not depend on the building above, so a block and room may follow the street
  // number directly, as in B座0305室.
  if (rng.chance(0.2)) a += std::string(1, static_cast<char>('A' + rng.between(0, 3))) + "座" + digits(rng, 4) + "室";
  return a;
}

// Joins city, brand, trade and legal form, as in 北京市恒达建筑工程有限公司. Even with a second brand and a
// branch in brackets the name stays at 25 characters or fewer, far below the limit of 100. Two
// customers can get the same name.
std::string companyOf(Random& rng, const City& city) {
  std::string n = city.name;
  if (rng.chance(0.5)) n += "市";
  n += rng.pick(kBrands);
  if (rng.chance(0.15)) n += rng.pick(kBrands);
  n += rng.pick(kIndustries);
  n += rng.pick(kCompanyForms);
  if (rng.chance(0.03)) n += std::string("（") + rng.pick(kBranches) + "）";
  return n;
}

// Half of the customers have no tags, the others one to three separated by commas. Each is drawn
// on its own, so one tag can appear twice.
std::string tagsOf(Random& rng) {
  if (rng.chance(0.5)) return "";
  std::string t = rng.pick(kTags);
  const auto more = rng.between(0, 2);
  for (int i = 0; i < more; ++i) t += std::string(",") + rng.pick(kTags);
  return t;
}

}  // namespace

CustomerTexts customerTexts(Random& rng) {
  // The city is drawn once and handed to name, phone and address, so that all three point to the
  // same place.
  const City& city = rng.pick(kCities);
  CustomerTexts t;
  t.name = companyOf(rng, city);
  t.contact = rng.chance(0.04) ? "" : personName(rng);
  t.phone = phoneOf(rng, city);
  t.address = addressOf(rng, city);
  t.source = rng.chance(0.3) ? "" : rng.pick(kSources);
  t.tags = tagsOf(rng);
  if (rng.chance(0.15)) t.remark = rng.pick(kCustomerRemarks);
  return t;
}

const char* followType(Random& rng) {
  static const char* const kTypes[] = {"电话", "微信", "上门"};
  // The weights stand in the order of the types: 50 for 电话, 35 for 微信, 15 for 上门. The pointer
  // refers to a string literal and stays valid for the whole run.
  return kTypes[rng.weighted({50, 35, 15})];
}

// The opening words follow the type passed in, so note and type agree; any type other than the two
// named here reads as a phone call.
std::string followContent(Random& rng, const std::string& type) {
  const char* verb = type == "上门" ? "上门拜访，" : type == "微信" ? "微信沟通了" : "电话沟通了";
  std::string c;
  // Most notes are one sentence; a few run on for a paragraph, as after a long meeting.
  const int sentences = rng.chance(0.02) ? static_cast<int>(rng.between(6, 14)) : static_cast<int>(rng.between(1, 2));
  // The opening words stand before the first sentence only. A sentence has at most 28 characters,
  // so the longest note of 14 sentences comes to under 400 and keeps within the 1,000 allowed.
  for (int i = 0; i < sentences; ++i) {
    if (i == 0) c += verb;
    c += rng.pick(kTopics);
    c += "，";
    c += rng.pick(kReactions);
    c += "。";
    c += rng.pick(kNextSteps);
  }
  return c;
}

std::string quoteName(Random& rng) {
  std::string n;
  // One operand has to be a std::string, since two C strings cannot be added.
  if (rng.chance(0.4)) n += rng.pick(kBrands) + std::string(rng.pick(kSites));
  n += rng.pick(kQuoteSubjects);
  n += rng.pick(kQuoteForms);
  return n;
}

std::string quoteVersion(Random& rng) {
  static const char* const kVersions[] = {"V1", "V2", "V3", "V1.1", "终版"};
  return kVersions[rng.weighted({70, 18, 6, 4, 2})];
}

// Puts the phase between the site and the work, as in 恒达大厦二期暖通工程.
std::string projectName(Random& rng) {
  std::string n = rng.pick(kBrands);
  n += rng.pick(kSites);
  n += rng.pick(kPhases);
  n += rng.pick(kWorks);
  return n;
}

std::string projectRemark(Random& rng) { return rng.chance(0.2) ? rng.pick(kProjectRemarks) : ""; }

// The index counts from 0. Of three payments that have a remark, the first reads 首付款, the second
// 第2期进度款 and the last 尾款 or 质保金; a single payment counts as the first.
std::string recordRemark(Random& rng, int index, int count) {
  if (rng.chance(0.4)) return "";
  if (index == 0) return "首付款";
  if (index == count - 1 && count > 1) return rng.chance(0.5) ? "尾款" : "质保金";
  return "第" + std::to_string(index + 1) + "期进度款";
}

// The second note is found by stepping 1 to 11 places on from the first, wrapping at 12. No such
// step leads back to the start, so the notes differ without a second try: from 10, a step of 5
// gives 15, which wraps to 3.
std::string logContent(Random& rng) {
  constexpr auto kCount = static_cast<std::int64_t>(std::size(kLogNotes));
  const auto first = rng.between(0, kCount - 1);
  std::string c = kLogNotes[first];
  // A second, different note now and then, as when two things happened on one visit.
  if (rng.chance(0.3)) c += kLogNotes[(first + rng.between(1, kCount - 1)) % kCount];
  return c;
}

std::string attachmentName(Random& rng) {
  if (rng.chance(0.6)) return rng.pick(kFileNames);
  // The underscore, four digits and the terminator need six bytes, so the buffer has room to
  // spare. The padding gives names such as IMG_0042.jpg.
  char buf[16];
  std::snprintf(buf, sizeof buf, "_%04d", static_cast<int>(rng.between(1, 9999)));
  return std::string(rng.pick(kFileStems)) + buf + rng.pick(kFileExts);
}

}  // namespace velmora::stress
