// The account page of the settings view: who is signed in, and sign-out.
import { Icon, Spinner } from "../icons";
import { useAuth, useText } from "../useAuth";
import "./account.css";

export function AccountSection() {
  const { user, isSignedIn, isLoading, signOut } = useAuth();
  const t = useText();
  if (isLoading) return <Spinner size={24} />;
  if (!isSignedIn || !user) return null;
  const name = user.displayName || user.username || user.email || "User";
  // Only https pictures: the page's policy blocks plain http images anyway.
  const avatar = user.avatarUrl?.startsWith("https://") ? user.avatarUrl : null;
  return (
    <section className="account-section">
      <h2>{t("accountSettings")}</h2>
      <div className="account-card mu-panel">
        {avatar ? (
          <img className="account-avatar" src={avatar} alt="" referrerPolicy="no-referrer" />
        ) : (
          <span className="account-avatar account-avatar-icon">
            <Icon name="person" size={24} />
          </span>
        )}
        <div className="account-who">
          <div className="account-name">{name}</div>
          {user.email && <div className="account-email">{user.email}</div>}
        </div>
        <button type="button" className="btn-ghost" onClick={() => void signOut()}>
          {t("signOut")}
        </button>
      </div>
    </section>
  );
}
