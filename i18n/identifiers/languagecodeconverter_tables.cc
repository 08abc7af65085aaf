/*
 * Holds the converter's raw data as constant character lists and answers one question directly:
 * whether a two- or three-letter lower-case subtag is registered. Items are separated by single
 * blanks (the common tags by commas), map items are "key:replacement", and each macrolanguage
 * group starts with the macrolanguage and ends with ";". Replacement tags use "_" between subtags
 * ("sr_ME", "fa_AF"). Keys can contain "-" ("gb-eire", "ethiopic-amete-alem"), so only ":" can
 * split a key from its value. The subtag check turns a subtag into one index into
 * kLanguageSubtagBits, which the .inc include defines inside an anonymous namespace, so it has
 * internal linkage.
 */
#include "i18n/identifiers/languagecodeconverter_tables.h"

namespace i18n_identifiers {
namespace language_tag_tables {
namespace {

#include "i18n/identifiers/language_subtags.inc"

// Upper bound on bit indices. Two-letter subtags map to indices 0 to 675 and three-letter subtags
// start at 676. Any index at or above this bound is answered false without reading
// kLanguageSubtagBits, so the bound and the bit set have to be changed together.
constexpr int kUsedBits = 18240;

}  // namespace

// The pseudo languages used to test localisation.
const char kPseudoLanguages[] = "x-bork x-elmer x-hacker x-klingon x-piglatin x-pirate";

// Irregular tags and their replacements (tag:replacement).
const char kGrandfatheredTags[] =
    "art-lojban:jbo cel-gaulish:xtg en-gb-oed:en-gb i-ami:ami i-bnn:bnn i-default:en "
    "i-enochian:und i-hak:hak i-klingon:tlh i-lux:lb i-navajo:nv i-mingo:see i-pwn:pwn i-tao:tao "
    "i-tay:tay i-tsu:tsu no-bok:nb no-nyn:nn sgn-be-fr:sfb sgn-be-nl:vgt sgn-ch-de:sgg "
    "zh-hakka:hak zh-min:nan zh-min-nan:nan zh-xiang:hsn zh-guoyu:cmn xx-bork:x-bork "
    "xx-elmer:x-elmer xx-hacker:x-hacker xx-klingon:x-klingon xx-piglatin:x-piglatin "
    "xx-pirate:x-pirate";

// Deprecated and synonym language subtags and their replacements. A replacement of four
// characters or more is a tag whose script and region become defaults.
const char kLanguageAliases[] =
    "x-klingon:tlh aam:aas adp:dz agp:apf ais:ami ajt:aeb aju:jrb als:sq arb:ar asd:snz aue:ktz "
    "ayr:ay ayx:nun azj:az baz:nvo bcc:bal bcl:bik bgm:bcg bh:bho bhk:fbl bic:bir bjd:drl "
    "bjq:bzc bkb:ebk blg:iba btb:beb bxk:luy bxr:bua ccq:rki cjr:mom cka:cmr cld:syr cmk:xch "
    "cmn:zh cnr:sr_ME coy:pij cqu:quh cwd:cr daf:dnj dap:njz dgo:doi dhd:mwr dik:din diq:zza "
    "dit:dif djl:dze dkl:aqd drh:mn drr:kzk drw:fa_AF dud:uth duj:dwu dwl:dbt ekk:et elp:amq "
    "emk:man esk:ik fat:ak fuc:ff gav:dev gaz:om gbc:wny gbo:grb gfx:vaj ggn:gvr ggo:esg ggr:gtu "
    "gio:aou gli:kzk gno:gon gti:nyc gug:gn guv:duz gya:gba hdn:hai he:iw hea:hmn him:srx "
    "hrr:jal ibi:opa ike:iu ill:ilm ilw:gal in:id izi:eza jar:jgk jeg:oyb ji:yi jw:jv kdv:zkd "
    "kgc:tdf kgd:ncq kgh:kml khk:mn kmr:ku knc:kr kng:kg knn:kok koj:kwv kpp:jkm kpv:kv krm:bmf "
    "ktr:dtp kvs:gdj kwq:yam kxe:tvd kxl:kru kzh:dgl kzj:dtp kzt:dtp lak:ksp lbk:bnc leg:enl "
    "lii:raq llo:ngt lmm:rmx lvs:lv meg:cir mgx:jbk mhr:chm mnk:man mnt:wnn mo:ro mof:xnt "
    "mst:mry mup:raj mwd:dmw mwj:vaj myd:aog myt:mry nad:xny nb:no nbf:nru nbx:ekc ncp:kdz "
    "nln:azd nlr:nrk nns:nbr nnx:ngv noo:dtd npi:ne nts:pij nxu:bpp ojg:oj ory:or oun:vaj "
    "pat:kxr pbu:ps pcr:adx pes:fa plt:mg pmc:huw pmu:phr pnb:lah ppa:bfy ppr:lcq pry:prt "
    "puz:pub quz:qu rmr:emx rmy:rom sap:aqt sca:hle scc:sr scr:hr sgl:isk sh:sr_Latn skk:oyb "
    "smd:kmb snb:iba spy:kln src:sc sul:sgd sum:ulw swh:sw tdu:dtp tgg:bjp thc:tpo thw:ola "
    "thx:oyb tid:itd tie:ras tkk:twm tl:fil tlw:weo tmp:tyj tne:kak tnf:fa_AF tsf:taj ttq:tmh "
    "tw:ak umu:del unp:wro uok:ema uzn:uz wgw:wgb wit:nol wiw:nwo xba:cax xia:acn xkh:waw "
    "xpe:kpe xrq:dmw xsj:suj xsl:den ybd:rki ydd:yi yen:ynq yiy:yrm yma:lrr ymt:mtm yos:zom "
    "yuu:yug zai:zap zir:scv zsm:ms zyb:za";

// Registered variant subtags.
const char kVariants[] =
    "polytoni posix revised saaho pseudo psaccent psbidi pscrack 1606nict 1694acad 1901 1959acad "
    "1994 1996 abl1943 akuapem alalc97 aluku ao1990 aranes arevela arevmda arkaika asante auvern "
    "baku1926 balanka barla basiceng bauddha biscayan biske bohoric boont bornholm cisaup "
    "colb1945 cornu creiss dajnko ekavsk emodeng fonipa fonkirsh fonnapa fonupa fonxsamp gallo "
    "gascon grclass grital grmistr hepburn heploc hognorsk hsistemo ijekavsk itihasa ivanchov "
    "jauer jyutping kkcor kociewie kscor laukika lemosin lengadoc lipaw ltg1929 ltg2007 luna1918 "
    "metelko monoton ndyuka nedis newfound nicard njiva nulik osojs oxendict pahawh2 pahawh3 "
    "pahawh4 pamaka peano petr1708 pinyin polyton provenc puter rigik rozaj rumgr scotland "
    "scouse simple solba sotav spanglis surmiran sursilv sutsilv synnejyl tarask tongyong "
    "tunumiit uccor ucrcor ulster unifon vaidika valencia vallader vecdruka vivaraup wadegile "
    "xsistemo";

// Macrolanguages, each followed by the languages it encompasses; groups end with ";".
const char kMacrolanguages[] =
    "ar aao abh abv acm acq acw acx acy adf aeb aec afb ajp apc apd arb arq ars ary arz auz avl "
    "ayh ayl ayn ayp bbz pga shu ssh;kok gom knn;lv ltg lvs;ms bjn btj bve bvu coa dup hji jak "
    "jax kvb kvr kxd lce lcf liw max meo mfa mfb min mqg msi mui orn ors pel pse tmw urk vkk vkt "
    "xmm zlm zmi zsm;sgn ads aed aen afg ajs ase asf asp asq asw bfi bfk bog bqn bqy bvl bzs cds "
    "csc csd cse csf csg csl csn csq csr csx doq dse dsl dsz ecs ehs esl esn eso eth fcs fse fsl "
    "fss gds gse gsg gsm gss gus hab haf hds hks hos hps hsh hsl icl iks ils inl ins ise isg isr "
    "jcs jhs jks jls jos jsl jus kgi kvk lbs lls lsb lsc lsg lsl lsn lso lsp lst lsv lsw lsy lws "
    "mdl mfs mre msd msr mzc mzg mzy nbs ncs nsi nsl nsp nsr nzs okl pgz pks prl prz psc psd psg "
    "psl pso psp psr pys rib rms rnb rsi rsl rsm rsn sdl sfb sfs sgg sgx slf sls sqk sqs sqx ssp "
    "ssr svk swl syy szs tse tsm tsq tss tsy tza ugn ugy ukl uks vgt vsi vsl vsv wbs xki xml xms "
    "yds ygs yhs ysl ysm zib zsl;sw swc swh;uz uzn uzs;zh cdo cjy cmn cnp cpx csp czh czo gan "
    "hak hsn lzh mnp nan wuu yue";

// Keyword names and values of the "@" syntax and their BCP 47 forms (empty: no value).
const char kLegacyKeywords[] =
    "calendar:ca cf:cf colalternate:ka colbackwards:kb colcasefirst:kf colcaselevel:kc "
    "colhiraganaquaternary:kh collation:co colnormalization:kk colnumeric:kn colreorder:kr "
    "colstrength:ks cst6cdt:cst6cdt cuba:cuhav currency:cu dictionary:dict egypt:egcai "
    "eire:iedub est:utcw05 est5edt:est5edt ethiopic-amete-alem:ethioaa fw:fw gb:gblon "
    "gb-eire:gblon gb2312han:gb2312 gmt:gmt gmt-0:gmt gmt0:gmt greenwich:gmt gregorian:gregory "
    "hongkong:hkhkg hours:hc hst:utcw10 iceland:isrey identical:identic imperial:uksystem "
    "iran:irthr islamic-civil:islamicc israel:jeruslm jamaica:jmkin japan:jptyo kv:kv "
    "kwajalein:mhkwa libya:lytip measure:ms mst:utcw07 mst7mdt:mst7mdt mu:mu navajo:usden "
    "no:false non-ignorable:noignore numbers:nu nz:nzakl nz-chat:nzcht phonebook:phonebk "
    "poland:plwaw portugal:ptlis prc:cnsha primary:level1 pst8pdt:pst8pdt quarternary:level4 "
    "quaternary:level4 roc:twtpe rok:krsel secondary:level2 singapore:sgsin tertiary:level3 "
    "timezone:tz turkey:trist uct:utc universal:utc utc:utc variabletop:vt w-su:rumow yes: "
    "zulu:utc";

// Values accepted after "=" in the "@" syntax.
const char kKeywordValues[] =
    "account adlm adp aed afa afn ahom alk all amd ang aoa aok aon aor aqams ara arab arabext "
    "arl arm armn armnlow arp ars ats aud aukns awg azm azn bad bali bam ban bbd bdt bec bef bel "
    "beng bgl bgm bgn bgo bhd bhks bif big5han bmd bnd bob bol bop bov brah brb brc bre brl brn "
    "brr brz bsd btn buddhist buk bwp byb byn byr bzd cad caffs cakm camtr canpg capnt cathu "
    "cayzf cdf celsius cham che chf chinese chw cle clf clp cnckg cnh cnhrb cnkhg cnx cny compat "
    "cop coptic cou crc csd csk cuc cup currency cve cyp cyrl czk dangi ddm dem deva diak direct "
    "djf dkk dop ducet dzd ecs ecv eek egp emoji eor ern esa esb esp etb ethi ethiopic eur "
    "fahrenhe fim finance fjd fkp frf fri fullwide gaza gbp gek gel geor ghc ghs gip gmd gnf gns "
    "gong gonm gqe grd grek greklow gtq gujr guru gwe gwp gyd h11 h12 h23 h24 hanidays hanidec "
    "hans hansfin hant hantfin hebr hebrew hkd hmng hmnp hnl hrd hrk htg huf idr iep ilp ilr ils "
    "indian inr iqd irr isj isk islamic islamic-civil islamic-rgsa islamic-tbla islamic-umalqura "
    "iso8601 itl japanese java jmd jod jpan jpanfin jpanyear jpy kali kawi kelvin kes kgs khmr "
    "khr kmf knda kpw krh kro krw kwd kyd kzt lak lana lanatham laoo latn lbp lepc limb lkr "
    "lower lrd lsl ltl ltt luc luf lul lvl lvr lyd mad maf mathbold mathdbl mathmono mathsanb "
    "mathsans mcf mdc mdl metric mga mgf mkd mkn mlf mlym mmk mnt modi mon mong mop mro mroo mru "
    "mtei mtl mtp mur mvp mvr mwk mxn mxp mxstis mxv mymr mymrshan mymrtlng myr mze mzm mzn nad "
    "nagm native newa ngn nic nio nkoo nlg nok npr nzd olck omr orya osma pab pei pen persian "
    "pes pgk phonetic php pinyin pkr pln plz pte punct pyg qar reformed rhd roc rohg rol roman "
    "romanlow ron rsd rub rur rwf sar sat saur sbd scr sdd sdg sdp search searchjl segment sek "
    "sgd shifted shp shrd sind sinh sit skk sle sll sora sos space srd srg ssp standard std stn "
    "stroke sun sund sur svc symbol syp szl takr talu taml tamldec telu thai thb thu tibt tirh "
    "tjr tjs tmm tmt tnd tnsa top tpe trl try ttd tue twd tzs uah uak uaozh uauzh ugs ugx umjon "
    "unihan upper usd usn usnavajo uss ussystem uyi uyp uyu uyw uzs vaii veb ved vef ves vnd vnn "
    "vuv wara wcho wed wst xaf xag xau xba xbb xbc xbd xcd xdr xeu xfo xfu xof xpd xpf xpt xre "
    "xsu xts xua xxx ydd yer yud yum yun yur zal zar zhuyin zmk zmw zrn zrz zwd zwl zwr";

// Tags that callers often write, answered from precomputed results (spellings are separate
// entries).
const char kCommonLanguageCodes[] =
    "en,en-US,en-us,fr,es,zh-CN,de,ja,ko,ru,ko-KR,it,pl,tr,en-GB,pt-BR,ja-JP,nl,de-DE,th,ar,"
    "zh-TW,zh-tw,zh-cn,zh,zh-Hans,zh-Hant,zh-HK,zh-hk,zh-Hans-CN,zh-Hant-TW,zh-Hant-HK,en-gb,"
    "en-CA,en-AU,en-IN,en-IE,en-NZ,en-ZA,en_US,en_GB,es-ES,es-419,es-MX,es-US,es-es,fr-FR,fr-CA,"
    "fr-fr,fr-ca,de-AT,de-CH,de-de,it-IT,it-it,pt,pt-PT,pt-br,pt-pt,ru-RU,ru-ru,nl-NL,nl-BE,sv,"
    "sv-SE,da,da-DK,fi,fi-FI,no,nb,nb-NO,nn,cs,cs-CZ,el,el-GR,hu,hu-HU,ro,ro-RO,sk,sk-SK,sl,bg,"
    "hr,sr,sr-Latn,uk,uk-UA,be,lt,lv,et,ga,cy,is,mt,sq,mk,bs,ca,eu,gl,he,iw,id,in,ms,fil,tl,vi,"
    "vi-VN,th-TH,hi,hi-IN,bn,ta,te,kn,ml,mr,gu,pa,ur,fa,ps,ne,si,my,km,lo,ka,hy,az,kk,uz,ky,tg,"
    "mn,am,sw,zu,xh,af,yo,ig,ha,so,jv,jw,su,yi,ji,la,eo,ht,haw,hmn,ceb,mg,mi,ny,sm,sn,st,ku,lb,"
    "co,fy,gd,yue,und,root";

// Answers with one bit lookup instead of a set search, by reading the subtag as a number in base
// 26. Only exact lower case passes, so callers must fold case first: "EN" and "en-" are both
// false. Empty text passes the letter loop but fails the length test. One-letter and four-letter
// subtags are false as well.
bool IsValidLanguageSubtag(absl::string_view subtag) {
  // Both length branches below assign this. Any other length returns before it is read.
  int bit;
  // Any byte outside 'a'..'z' rejects the subtag, including digits, '-', upper case and the bytes
  // of multi-byte UTF-8 text (which may be negative as char).
  for (char c : subtag) {
    if (c < 'a' || c > 'z') return false;
  }
  // After the loop every letter minus 'a' is 0 to 25, so every index computed below is
  // non-negative.
  if (subtag.size() == 2) {
    // For "en", 'e' is 4 and 'n' is 13, so the index is 4 * 26 + 13 = 117. "zz" gives 25 * 26 + 25
    // = 675, the top of the two-letter range.
    bit = (subtag[0] - 'a') * 26 + (subtag[1] - 'a');
  } else if (subtag.size() == 3) {
    // Three letters are read in base 26 (676 = 26 * 26) and then shifted past the 676 two-letter
    // slots so the two ranges never overlap. "abc" gives 0 * 676 + 1 * 26 + 2 + 676 = 704, and
    // "aaa" gives the first three-letter index, 676.
    bit = (subtag[0] - 'a') * 676 + (subtag[1] - 'a') * 26 + (subtag[2] - 'a') + 676;
  } else {
    // Lengths other than two or three, including zero, are never language subtags here.
    return false;
  }
  // This guard keeps the lookup inside the range of bits that is used.
  if (bit >= kUsedBits) return false;
  // Reads bit (bit % 64) of word (bit / 64). For "en", index 117 is bit 53 of word 1. The result
  // is true only when that bit is set.
  return (kLanguageSubtagBits[bit / 64] >> (bit % 64)) & 1;
}

}  // namespace language_tag_tables
}  // namespace i18n_identifiers
