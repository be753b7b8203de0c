#!/usr/bin/perl
# Makes a KDBX file with File::KDBX for the engine's tests.
#   make_kdbx.pl OUT VERSION CIPHER KDF COMPRESSION STREAM PASSWORD [KEYFILE [KEYFILE_TYPE]]
# VERSION 3.1|4.0|4.1, CIPHER aes|chacha20, KDF aes|aes-other|argon2d|argon2id,
# COMPRESSION gzip|none, STREAM salsa20|chacha20, PASSWORD "-" for none. KEYFILE_TYPE
# xml1|xml2|binary|hex makes the key file first; without it an existing file is used as it is.
use strict;
use warnings;
use utf8;
use File::KDBX;
use File::KDBX::Constants qw(:all);
use File::KDBX::Key::File;
use Time::Piece ();
use Encode qw(decode);

@ARGV = map { decode("UTF-8", $_) } @ARGV;

my ($out, $version, $cipher, $kdf, $compression, $stream, $password, $keyfile, $keytype) = @ARGV;
my $kdbx = File::KDBX->new;
$kdbx->version({'3.1' => KDBX_VERSION_3_1, '4.0' => KDBX_VERSION_4_0, '4.1' => KDBX_VERSION_4_1}->{$version});
$kdbx->cipher_id($cipher eq 'aes' ? CIPHER_UUID_AES256 : CIPHER_UUID_CHACHA20);
$kdbx->compression_flags($compression eq 'gzip' ? COMPRESSION_GZIP : COMPRESSION_NONE);
$kdbx->inner_random_stream_id($stream eq 'salsa20' ? STREAM_ID_SALSA20 : STREAM_ID_CHACHA20);
if ($kdf =~ /^aes/) {
    $kdbx->kdf_parameters({
        KDF_PARAM_UUID() => $kdf eq 'aes' ? KDF_UUID_AES : KDF_UUID_AES_CHALLENGE_RESPONSE,
        KDF_PARAM_AES_ROUNDS() => 1000,
        KDF_PARAM_AES_SEED() => join('', map { chr(int(rand(256))) } 1 .. 32),
    });
} else {
    $kdbx->kdf_parameters({
        KDF_PARAM_UUID() => $kdf eq 'argon2d' ? KDF_UUID_ARGON2D : KDF_UUID_ARGON2ID,
        KDF_PARAM_ARGON2_SALT() => join('', map { chr(int(rand(256))) } 1 .. 32),
        KDF_PARAM_ARGON2_PARALLELISM() => 3,
        KDF_PARAM_ARGON2_MEMORY() => 1024 * 1024,
        KDF_PARAM_ARGON2_ITERATIONS() => 2,
        KDF_PARAM_ARGON2_VERSION() => 0x13,
    });
}
$kdbx->root->name('数据库');

my $bank = $kdbx->add_group(name => '银行');
my $sub = $bank->add_group(name => '招商银行');
my $entry = $sub->add_entry(title => '网上银行', username => '张三', password => '旧密码1', url => 'https://bank.example.cn',
                            notes => "第一行备注\n第二行");
$entry->string('安全问题', { value => '母亲的名字', protect => 1 });
$entry->string('客户号', { value => '0042' });
$entry->binary('证书.pem', { value => 'not really a certificate' });
$entry->times->{creation_time} = Time::Piece->gmtime(1600000000);
$entry->times->{last_modification_time} = Time::Piece->gmtime(1600000000);
$entry->begin_work;
$entry->password('新密码2');
$entry->commit;
$entry->times->{last_modification_time} = Time::Piece->gmtime(1700000000);
$kdbx->add_entry(title => 'Email', username => 'alice@example.com', password => 'p@ss"<&>');
my $bin = $kdbx->recycle_bin;
$bin->add_entry(title => '已删除', username => 'old', password => '删掉的密码');

my @parts;
push @parts, $password unless $password eq '-';
if (defined $keyfile) {
    if (defined $keytype) {
        my %types = (xml1 => [KEY_FILE_TYPE_XML, 1], xml2 => [KEY_FILE_TYPE_XML, 2],
                     binary => [KEY_FILE_TYPE_BINARY, 0], hex => [KEY_FILE_TYPE_HEX, 0]);
        my ($type, $kv) = @{$types{$keytype}};
        File::KDBX::Key::File->new(filepath => $keyfile, type => $type, version => $kv)->save(type => $type, version => $kv);
    }
    push @parts, { file => $keyfile };
}
my $credentials = @parts == 1 ? $parts[0] : \@parts;
# File::KDBX now and then writes a file that no program opens, itself included (seen with the
# ChaCha20 cipher: the blocks' MACs hold but the content decrypts to noise). Such a file tells
# nothing about a reader, so it is written again, with fresh seeds, until File::KDBX reads it back.
for my $attempt (1 .. 20) {
    $kdbx->dump_file($out, $credentials, allow_upgrade => 0);
    exit 0 if eval { File::KDBX->load_file($out, $credentials); 1 };
    print STDERR "File::KDBX could not read back its own file (attempt $attempt): $@";
}
die "File::KDBX wrote no readable file in 20 attempts\n";
