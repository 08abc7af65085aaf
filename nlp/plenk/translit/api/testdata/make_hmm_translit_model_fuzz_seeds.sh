#!/bin/sh
# Writes the seeds of hmm_translit_model_fuzzer from text-format schemes (the fixture's own data
# and setting schemes and variants of them). Run from the repository root.
set -e
D=nlp/plenk/translit/api/testdata/fuzz/hmm_translit_model_fuzzer
mkdir -p "$D"
enc() { protoc --proto_path=. --encode="i18n_input.engine.hmm.proto.$1" i18n/input/engine/hmm.proto; }
DS='format_version: 2
data_info { data_type: TOKEN_DICTIONARY_DATA data_id: "tokens" location_type: RELATIVE_PATH_LOCATION location: "tokens.dat" }
data_info { data_type: STATIC_DICTIONARY_DATA data_id: "words" location_type: RELATIVE_PATH_LOCATION location: "words.dat" }
data_info { data_type: LOUDS_8_NGRAM_MODEL_DATA data_id: "lm" location_type: RELATIVE_PATH_LOCATION location: "lm.dat" }'
SS='engine_id: "ko-en"
token_dictionary_data_setting { data_id: "tokens" }
decoding_dictionary_data_setting { item { dictionary_type: SYSTEM_DICTIONARY data_id: "words" } }
language_model_data_setting { data_id: "lm" }
decoder_setting { max_input_length: 64 max_input_lattice_in_edges: 8 max_token_lattice_in_edges: 8 max_state_lattice_in_edges: 8 viterbi_nbest_size: 5 max_state_top_in_edges: 8 state_arbiter_int_option: 8 state_arbiter_float_option: 100 token_decoder_setting { token_decoder_name: "TokenDecoder" } sub_state_decoder_setting { type: DICTIONARY_STATE_DECODER } candidate_separator_rule { left_language: 10 right_language: 10 separator: " " } }
mutable_dictionary_accessor_setting { key_tokens_reversed: true }'
{ printf '\000'; echo "$DS" | enc DataScheme; } > "$D/data_scheme_valid"
{ printf '\001'; echo "$SS" | enc SettingScheme; } > "$D/setting_scheme_valid"
{ printf '\000'; echo "$DS" | sed 's/format_version: 2/format_version: 1/' | enc DataScheme; } > "$D/data_scheme_version_1"
{ printf '\000'; echo "$DS" | sed 's/lm.dat/missing.dat/' | enc DataScheme; } > "$D/data_scheme_missing_item"
{ printf '\000'; echo "$DS" | sed 's/"lm.dat"/"words.dat"/' | enc DataScheme; } > "$D/data_scheme_swapped_types"
{ printf '\001'; echo "$SS" | sed 's/engine_id: "ko-en"//' | enc SettingScheme; } > "$D/setting_scheme_no_engine_id"
{ printf '\001'; echo "$SS" | sed 's/TokenDecoder/NoSuchDecoder/' | enc SettingScheme; } > "$D/setting_scheme_unknown_decoder"
{ printf '\001'; echo "$SS" | sed 's/max_input_length: 64/max_input_length: 3/' | enc SettingScheme; } > "$D/setting_scheme_short_input"
head -c 40 "$D/data_scheme_valid" > "$D/data_scheme_truncated"
head -c 60 "$D/setting_scheme_valid" > "$D/setting_scheme_truncated"
printf '\000\377\377\377\017' > "$D/data_scheme_garbage"
printf '\002' > "$D/both_empty"
